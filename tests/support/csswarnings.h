#pragma once

// Collects what Qt's stylesheet parser says while it lives: a stylesheet
// line Qt 5 reads otherwise than it was written warns only when a widget
// it styles is polished or drawn, never when the sheet is set.

#include <QString>
#include <QStringList>
#include <QtGlobal>

class CssWarnings
{
public:
    CssWarnings()
    {
        s_collected.clear();
        m_previous = qInstallMessageHandler(&CssWarnings::handle);
        s_previous = m_previous;
    }
    ~CssWarnings() { qInstallMessageHandler(m_previous); }
    CssWarnings(const CssWarnings&) = delete;
    CssWarnings& operator=(const CssWarnings&) = delete;

    QStringList messages() const { return s_collected; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (message.startsWith(QLatin1String("QCssParser")) || message.contains(QLatin1String("Could not parse")))
            s_collected.append(message);
        if (s_previous)
            s_previous(type, context, message);
    }

    QtMessageHandler m_previous = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_collected;
};
