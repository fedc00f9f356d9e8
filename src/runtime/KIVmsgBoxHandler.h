#pragma once

#include <QString>

#include <optional>

class KIVLoggerTXT;

// Every message box of the program goes through KivMsgBox. In silent mode
// (service) the box is written to the log and answered automatically.
class KIVmsgBoxHandler final
{
public:
    int KivMsgBox(const QString &prompt, int buttons = 0, const std::optional<QString> &title = std::nullopt,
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
