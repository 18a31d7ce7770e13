#pragma once

#include "zvcore/model/base.h"

#include <QList>
#include <QString>

namespace ZVModel {

// One catalogue entry, or one installed program found by a scan.
class Software : public Base
{
    Q_OBJECT
public:
    explicit Software(QObject* parent = nullptr);
    ~Software() override;

    Software* clone(QObject* parent = nullptr) const override;
    // Copies every field of other into this entry (not the parent).
    void assign(const Software& other);

    // Read and written directly by the programs.
    int id = 0;
    int categoryId = 0;
    qint64 size = 0;       // package size in bytes
    int estimatedSize = 0; // installed size in kilobytes

    QString name() const { return m_name; }
    QString version() const { return m_version; }
    QString oldVersion() const { return m_oldVersion; }
    QString productCode() const { return m_productCode; }
    QString publisher() const { return m_publisher; }
    QString uninstallString() const { return m_uninstallString; }
    QString installDate() const { return m_installDate; }
    QString icon() const { return m_icon; }
    QString fileUrl() const { return m_fileUrl; }
    QString description() const { return m_description; }
    QString website() const { return m_website; }
    QString feature() const { return m_feature; }
    QString updateDate() const { return m_updateDate; }

    void setName(const QString& v) { m_name = v; }
    void setVersion(const QString& v) { m_version = v; }
    void setOldVersion(const QString& v) { m_oldVersion = v; }
    void setProductCode(const QString& v) { m_productCode = v; }
    void setPublisher(const QString& v) { m_publisher = v; }
    void setUninstallString(const QString& v) { m_uninstallString = v; }
    void setInstallDate(const QString& v) { m_installDate = v; }
    void setIcon(const QString& v) { m_icon = v; }
    void setFileUrl(const QString& v) { m_fileUrl = v; }
    void setDescription(const QString& v) { m_description = v; }
    void setWebsite(const QString& v) { m_website = v; }
    void setFeature(const QString& v) { m_feature = v; }
    void setUpdateDate(const QString& v) { m_updateDate = v; }

private:
    QString m_name;
    QString m_version;
    QString m_oldVersion;
    QString m_productCode;
    QString m_publisher;
    QString m_uninstallString;
    QString m_installDate;
    QString m_icon;
    QString m_fileUrl;
    QString m_description;
    QString m_website;
    QString m_feature;
    QString m_updateDate;
};

} // namespace ZVModel

using ZVModel::Software;
