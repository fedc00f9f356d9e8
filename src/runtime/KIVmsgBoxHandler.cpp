/*
 * Routes message boxes either to the user interface or, in silent mode, to the log with an
 * automatic answer. A silent box is logged at level 0 in this order: a banner, the prompt, the
 * buttons, any optional fields that were given, the name of the answer and a closing rule. The
 * answer comes from a preset made with setAnswer, which is used once and then reset, or else from
 * the style's button set and default button. The free functions forward to the application's
 * handler.
 */
#include "runtime/KIVmsgBoxHandler.h"

#include "runtime/AppContext.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/UserInterface.h"

int KIVmsgBoxHandler::KivMsgBox(const QString &prompt, int buttons, const std::optional<QString> &title,
    const std::optional<QString> &helpFile, const std::optional<int> &context)
{
    return KivMsgBox(KivMessage(prompt), buttons, title, helpFile, context);
}

int KIVmsgBoxHandler::KivMsgBox(const KivMessage &prompt, int buttons, const std::optional<QString> &title,
    const std::optional<QString> &helpFile, const std::optional<int> &context)
{
    // Outside silent mode, absent optionals are passed to the interface as an empty text or as
    // context 0.
    if (!m_silent) {
        return AppUi().messageBoxParts(
            prompt, buttons, title.value_or(QString()), helpFile.value_or(QString()), context.value_or(0));
    }

    auto log = [this](const QString &text) {
        // Without a logger the silent box still returns an answer; only its lines are lost.
        if (m_logHandler)
            m_logHandler->WriteLog(text, 0);
    };
    log(QString(31, QLatin1Char('=')) + QStringLiteral(" SILENT KIVMSGBOX ") + QString(31, QLatin1Char('=')));
    // The program's own line breaks stay (the box's text as written); a
    // value from outside cannot start a line of its own.
    log(QStringLiteral("PROMPT= ") + prompt.logSafe());
    log(QStringLiteral("BUTTONS= ") + QString::number(buttons));
    if (title)
        log(QStringLiteral("TITLE= ") + *title);
    if (helpFile)
        log(QStringLiteral("HELPFILE= ") + *helpFile);
    if (context)
        log(QStringLiteral("CONTEXT= ") + QString::number(*context));
    // A preset outside 0..7, including the reset value -1, falls back to the automatic answer; a
    // preset of 0 is returned as is and logs an empty answer name.
    const int answer
        = (m_presetAnswer >= 0 && m_presetAnswer <= 7) ? m_presetAnswer : AutomaticAnswer(buttons);
    log(QStringLiteral("ANSWER= ") + AnswerName(answer));
    log(QString(77, QLatin1Char('=')));
    // A preset answers only one box.
    m_presetAnswer = -1;
    return answer;
}

void KIVmsgBoxHandler::setLogHandler(KIVLoggerTXT *logger)
{
    m_logHandler = logger;
}
void KIVmsgBoxHandler::setAnswer(int answer)
{
    m_presetAnswer = answer;
}
void KIVmsgBoxHandler::setSilentOperation(bool silent)
{
    m_silent = silent;
}
bool KIVmsgBoxHandler::SilentOperation() const
{
    return m_silent;
}

int KIVmsgBoxHandler::AutomaticAnswer(int style)
{
    // Rows: button set; columns: first, second, third default button.
    static constexpr int table[8][3] = {
        {1, 1, 1}, // OK
        {1, 2, 1}, // OK, Cancel
        {3, 4, 5}, // Abort, Retry, Ignore
        {6, 7, 2}, // Yes, No, Cancel
        {6, 7, 6}, // Yes, No
        {4, 2, 4}, // Retry, Cancel
        {1, 1, 1},
        {1, 1, 1},
    };
    // The style modulo 8, kept non-negative, picks the button set: a style of 3 plus 256 (259)
    // gives row 3, column 1, so the answer is 7, NO.
    const int set = ((style % 8) + 8) % 8;
    int column = 0;
    // When both 256 and 512 are set, 256 is checked first and wins.
    if (style & 256)
        column = 1;
    else if (style & 512)
        column = 2;
    return table[set][column];
}

QString KIVmsgBoxHandler::AnswerName(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("OK");
    case 2:
        return QStringLiteral("CANCEL");
    case 3:
        return QStringLiteral("ABORT");
    case 4:
        return QStringLiteral("RETRY");
    case 5:
        return QStringLiteral("IGNORE");
    case 6:
        return QStringLiteral("YES");
    case 7:
        return QStringLiteral("NO");
    default:
        return {};
    }
}

int KivMsgBox(const QString &prompt, int buttons, const std::optional<QString> &title,
    const std::optional<QString> &helpFile, const std::optional<int> &context)
{
    return AppMsgBoxHandler().KivMsgBox(prompt, buttons, title, helpFile, context);
}

int KivMsgBox(const KivMessage &prompt, int buttons, const std::optional<QString> &title,
    const std::optional<QString> &helpFile, const std::optional<int> &context)
{
    return AppMsgBoxHandler().KivMsgBox(prompt, buttons, title, helpFile, context);
}
