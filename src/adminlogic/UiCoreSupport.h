#pragma once

#include <QString>

class DBSourceConn;

// Small rules shared by the windows' logic classes.
namespace UiCore {

// Message box styles (button set + icon), as the windows pass them.
constexpr int StylePlain = 0;
constexpr int StyleExclamation = 48;
constexpr int StyleInformation = 64;
constexpr int StyleCritical = 16;

// A message box of the platform itself (not logged, not silenced in service
// mode): the windows' connection test results and similar confirmations.
int PlatformMessageBox(const QString &prompt, int style, const QString &title = QString());

// After an Apply: "Unable to apply settings" when it failed; returns applied.
bool ReportApply(bool applied);
// "save" of the settings dialogs: after a successful Apply the configuration
// is saved (asking for the configuration password when it is protected),
// and the user is told how it went.
void SaveAfterApply(bool applied);
// The service windows' message when their service cannot be bound: "Failed
// to Initialize Service Control for the following reason : " and why.
void ReportServiceControlUnbound(const QString &error);

// True when the text reads as a number (blanks around it allowed).
bool IsNumericText(const QString &text);
// The text as a 16-bit or 32-bit whole number, rounded half to even as the
// classic conversions do; KivError 13 ("Type mismatch") when it is no
// number, 6 ("Overflow") when it does not fit.
qint16 ToInt16(const QString &text);
qint32 ToInt32(const QString &text);
qint32 ToInt32(double value);

// The connection fields of the source dialog: the source a test or an
// export reaches is the one on screen, not the one stored.
struct SourceConnectionFields
{
    int DbType = 0; // 1-based position of the DBMS type, 0 when none is chosen
    QString Provider;
    QString DataSource;
    QString Database;
    QString UserName;
    QString Password;
    QString Customization;
    QString ConnectionTimeout;
    QString CommandTimeout;
};

// DBSourceConn::InitConnection with the fields (persist-security-info off,
// time-outs as 32-bit numbers). False when the connection did not open or a
// time-out is no number.
bool InitSourceConnection(DBSourceConn &connection, const SourceConnectionFields &fields);

// "NORVTAMO\Z8_SERVER_INTERFACE_ID" as a 16-bit number (KivError when it is none).
qint16 CollectorId();

} // namespace UiCore
