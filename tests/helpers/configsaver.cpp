// Saves the finished-download list over and over, alternating between two
// lists, until it is killed. Prints "ready" once the first save is on disk.
// The folder comes from ZV_PROGRAM_DIR.
#include "support/downloadlists.h"

#include "internalconfigure.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QList<SoftModel::DownloadedSoftware*> lists[2] = {TestLists::listA(), TestLists::listB()};
    for (unsigned long n = 0;; ++n) {
        InternalConfigure::saveDownloadedSoftware(lists[n % 2]);
        if (n == 0) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
