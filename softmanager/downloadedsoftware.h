#pragma once

#include <QObject>
#include <QString>

namespace SoftModel {

// The record of one finished download, listed by the download manager page
// and kept across runs by the settings store (fields in declaration order).
class DownloadedSoftware : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int softID MEMBER softID)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString completedDate READ completedDate WRITE setCompletedDate)
    Q_PROPERTY(qint64 fileSize MEMBER fileSize)
    Q_PROPERTY(QString filePath READ filePath WRITE setFilePath)
public:
    explicit DownloadedSoftware(QObject* parent = nullptr);
    ~DownloadedSoftware() override;

    QString name() const { return m_name; }
    void setName(QString name) { m_name = name; }
    QString completedDate() const { return m_completedDate; }
    void setCompletedDate(QString date) { m_completedDate = date; }
    QString filePath() const { return m_filePath; }
    void setFilePath(QString path) { m_filePath = path; }

    int softID = 0;
    // 64 bits: packages of 2 GiB and more are common enough.
    qint64 fileSize = 0;

private:
    QString m_name;
    QString m_completedDate;
    QString m_filePath;
};

} // namespace SoftModel
