#pragma once

#include <QObject>
#include <QString>

// One installed driver, filled once by the enumeration and only read
// afterwards (from the GUI thread and the worker, without a lock). The
// main window owns every record; everything else holds plain pointers.
class DriverInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString driverDate READ driverDate WRITE setDriverDate)
    Q_PROPERTY(QString driverDesc READ driverDesc WRITE setDriverDesc)
    Q_PROPERTY(QString driverVersion READ driverVersion WRITE setDriverVersion)
    Q_PROPERTY(QString infPath READ infPath WRITE setInfPath)
    Q_PROPERTY(QString signPath READ signPath WRITE setSignPath)
    Q_PROPERTY(QString providerName READ providerName WRITE setProviderName)
    Q_PROPERTY(QString fileCount READ fileCount WRITE setFileCount)
    Q_PROPERTY(QString driverType READ driverType WRITE setDriverType)
    Q_PROPERTY(QString driverGuid READ driverGuid WRITE setDriverGuid)
    Q_PROPERTY(QString matchingDeviceId READ matchingDeviceId WRITE setMatchingDeviceId)
    Q_PROPERTY(QString includedInfs READ includedInfs WRITE setIncludedInfs)

public:
    explicit DriverInfo(QObject* parent = nullptr);

    QString driverDate() const { return m_driverDate; }
    QString driverDesc() const { return m_driverDesc; }
    QString driverVersion() const { return m_driverVersion; }
    QString infPath() const { return m_infPath; }
    QString signPath() const { return m_signPath; }
    QString providerName() const { return m_providerName; }
    QString fileCount() const { return m_fileCount; }
    QString driverType() const { return m_driverType; }
    QString driverGuid() const { return m_driverGuid; }
    QString matchingDeviceId() const { return m_matchingDeviceId; }
    QString includedInfs() const { return m_includedInfs; }

    void setDriverDate(QString value) { m_driverDate = std::move(value); }
    void setDriverDesc(QString value) { m_driverDesc = std::move(value); }
    void setDriverVersion(QString value) { m_driverVersion = std::move(value); }
    void setInfPath(QString value) { m_infPath = std::move(value); }
    void setSignPath(QString value) { m_signPath = std::move(value); }
    void setProviderName(QString value) { m_providerName = std::move(value); }
    void setFileCount(QString value) { m_fileCount = std::move(value); }
    void setDriverType(QString value) { m_driverType = std::move(value); }
    void setDriverGuid(QString value) { m_driverGuid = std::move(value); }
    void setMatchingDeviceId(QString value) { m_matchingDeviceId = std::move(value); }
    void setIncludedInfs(QString value) { m_includedInfs = std::move(value); }

private:
    QString m_driverDate;
    QString m_driverDesc;
    QString m_driverVersion;
    QString m_infPath;
    QString m_signPath;
    QString m_providerName;
    QString m_fileCount;
    QString m_driverType;
    QString m_driverGuid;
    QString m_matchingDeviceId;
    QString m_includedInfs;
};

Q_DECLARE_METATYPE(DriverInfo*)
