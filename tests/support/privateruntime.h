#pragma once

// Gives the test process a private runtime folder of its own
// (XDG_RUNTIME_DIR) for its life: pipe names, our helper and the registry
// copies go there, apart from other tests running side by side, and go
// with it.

#include <QFile>
#include <QTemporaryDir>

class PrivateRuntimeDir
{
public:
    PrivateRuntimeDir()
        : m_old(qgetenv("XDG_RUNTIME_DIR"))
    {
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    }
    PrivateRuntimeDir(const PrivateRuntimeDir&) = delete;
    PrivateRuntimeDir& operator=(const PrivateRuntimeDir&) = delete;
    ~PrivateRuntimeDir()
    {
        if (m_old.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_old);
    }
    QString path() const { return m_dir.path(); }

private:
    QByteArray m_old;
    QTemporaryDir m_dir;
};
