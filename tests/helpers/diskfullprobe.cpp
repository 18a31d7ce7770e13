// Runs one package download into a disk that really fills up: a tiny tmpfs
// on <program folder>/Download, in a mount namespace of its own, so that
// nothing is mounted in the machine's own namespace and the downloader sees
// the tmpfs, free space included, as a real full disk.
//
//   diskfullprobe <program folder> <tmpfs options> <id> <url>
//
// The options limit the tmpfs: "size=65536", "nr_inodes=2".
//
// Prints one line, "failed <id> <resumable 0|1> <reason>", "finished <id>
// <file>" or "timeout", then keeps the tmpfs until its standard input ends, so that
// the test can look at what is left through /proc/<pid>/root. Exits 2 when
// no private mount namespace with a tmpfs can be had here (neither as root
// nor in a user namespace of its own), 1 on any other failure.
#include "httpget.h"

#include <QCoreApplication>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeProcFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

// A mount namespace of its own: as root directly, else inside a user
// namespace where this user is root. Before any thread starts: a process
// with threads cannot enter a user namespace.
bool enterPrivateNamespace()
{
    if (::unshare(CLONE_NEWNS) == 0)
        return true;
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        std::fprintf(stderr, "diskfullprobe: no mount namespace (not root, and no user namespace: %s)\n",
                     std::strerror(errno));
        return false;
    }
    if (!writeProcFile("/proc/self/setgroups", "deny")
        || !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
        || !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        std::fprintf(stderr, "diskfullprobe: cannot map the user: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: diskfullprobe <program folder> <tmpfs options> <id> <url>\n");
        return 1;
    }
    const std::string folder = std::string(argv[1]) + "/Download";
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        std::fprintf(stderr, "diskfullprobe: no folder %s\n", folder.c_str());
        return 1;
    }
    if (!enterPrivateNamespace())
        return 2;
    // A new namespace keeps shared propagation: without this the mount
    // would show in the machine's own namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::fprintf(stderr, "diskfullprobe: cannot make mounts private: %s\n", std::strerror(errno));
        return 2;
    }
    const std::string options = std::string(argv[2]) + ",mode=0700";
    if (::mount("diskfullprobe", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) != 0) {
        std::fprintf(stderr, "diskfullprobe: cannot mount a tmpfs on %s: %s\n", folder.c_str(), std::strerror(errno));
        return 2;
    }

    QCoreApplication app(argc, argv);
    HttpGet::setProgramDirForTest(QString::fromLocal8Bit(argv[1]));
    QByteArray result = "timeout";
    {
        HttpGet get;
        QObject::connect(&get, &HttpGet::finished, &app, [&](int id, const QString& file) {
            result = "finished " + QByteArray::number(id) + ' ' + file.toUtf8();
            app.quit();
        });
        QObject::connect(&get, &HttpGet::failed, &app, [&](int id, const QString& reason, bool resumable) {
            result = "failed " + QByteArray::number(id) + (resumable ? " 1 " : " 0 ") + reason.toUtf8();
            app.quit();
        });
        QTimer::singleShot(20000, &app, &QCoreApplication::quit);
        get.download(std::atoi(argv[3]), QString::fromLocal8Bit(argv[4]));
        if (result == "timeout")
            app.exec();
    }
    std::printf("%s\n", result.constData());
    std::fflush(stdout);
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR))
            return 0;
    }
}
