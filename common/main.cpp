#include "common/application.h"

int main(int argc, char* argv[])
{
    // Neither program draws with OpenGL, yet Qt's X11 plugin loads a GL
    // stack when the first window is made: a large part of the start.
    // A user's own setting is left as it is.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    Application::keepMessagesInLog();
    Application app(argc, argv);
    if (app.isRunning())
        return -1;
    return app.exec();
}
