#pragma once

#include "runtime/KivMessage.h"

#include <QString>

#include <optional>

class KIVLoggerTXT;

// Every message box of the program goes through KivMsgBox. In silent mode
// (service) the box is written to the log and answered automatically.
// A prompt that carries values from outside the program (an error text of a
// driver or server, a file or entry name) is given as a KivMessage: the box
// shows it raw, the log gets those values escaped (LogSafe) while the
// program's own line breaks stay.
class KIVmsgBoxHandler final
{
public:
    int KivMsgBox(const QString &prompt, int buttons = 0, const std::optional<QString> &title = std::nullopt,
        const std::optional<QString> &helpFile = std::nullopt,
        const std::optional<int> &context = std::nullopt);
    int KivMsgBox(const KivMessage &prompt, int buttons = 0,
        const std::optional<QString> &title = std::nullopt,
        const std::optional<QString> &helpFile = std::nullopt,
        const std::optional<int> &context = std::nullopt);
    void setLogHandler(KIVLoggerTXT *logger);
    // Presets the answer of the next silent box (0 to 7).
    void setAnswer(int answer);
    void setSilentOperation(bool silent);
    bool SilentOperation() const;

    static int AutomaticAnswer(int style);
    static QString AnswerName(int code);

private:
    bool m_silent = false;
    KIVLoggerTXT *m_logHandler = nullptr;
    int m_presetAnswer = -1;
};

// Shorthand for AppMsgBoxHandler().KivMsgBox(...).
int KivMsgBox(const QString &prompt, int buttons = 0, const std::optional<QString> &title = std::nullopt,
    const std::optional<QString> &helpFile = std::nullopt, const std::optional<int> &context = std::nullopt);
int KivMsgBox(const KivMessage &prompt, int buttons = 0, const std::optional<QString> &title = std::nullopt,
    const std::optional<QString> &helpFile = std::nullopt, const std::optional<int> &context = std::nullopt);
