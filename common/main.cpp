#include "common/application.h"

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    if (app.isRunning())
        return -1;
    return app.exec();
}
