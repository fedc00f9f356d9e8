#include "runtime/SharedHelpers.h"

#include "runtime/AppContext.h"
#include "runtime/KIVLoggerTXT.h"
#include "runtime/ProgramIdentity.h"
#include "runtime/UserInterface.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kMaxActivityLines = 20000;

__extension__ typedef __int128 Int128;

Int128 Pow10(int n)
{
    Int128 r = 1;
    for (int i = 0; i < n; ++i)
        r *= 10;
    return r;
}

QString Int128ToString(Int128 v)
{
    if (v == 0)
        return QStringLiteral("0");
    const bool negative = v < 0;
    if (negative)
        v = -v;
    QString digits;
    while (v > 0) {
        digits.prepend(QChar(u'0' + static_cast<char16_t>(v % 10)));
        v /= 10;
    }
    return negative ? QLatin1Char('-') + digits : digits;
}

} // namespace

void ShowActivity(const QString &text, int level)
{
    UserInterface &ui = AppUi();
    if (!NTServiceMode() && ui.isInteractive() && App().logger && AppLogger().Verbosity() >= level) {
        ui.addActivityLine(text);
        if (ui.activityLineCount() > kMaxActivityLines)
            ClearActivityList();
    }
    if (App().logger)
        AppLogger().WriteLog(text, level);
}

void ClearActivityList()
{
    AppUi().clearActivityList();
}

QString CurrentAuditUser()
{
    if (!App().LastAuditUserDetected.isEmpty())
        return App().LastAuditUserDetected;
    return QStringLiteral("VIA_R") + ProgramIdentity::ProductNumber();
}

double RoundHalfAway(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    // The value as a decimal of 15 significant digits: digits × 10^(exponent - 14).
    // Read from the printed text directly ("d.dddddddddddddde+XX"): this
    // runs for every value written.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
    Int128 digits = 0;
    const char *c = buffer;
    for (; *c && *c != 'e'; ++c) {
        if (*c >= '0' && *c <= '9')
            digits = digits * 10 + (*c - '0');
    }
    const int exponent = *c == 'e' ? static_cast<int>(std::strtol(c + 1, nullptr, 10)) : 0;

    // r = integer part of (|value| × 10^decimals + 0.5), exactly.
    const int shift = exponent - 14 + decimals;
    Int128 r = 0;
    if (shift >= 0) {
        if (shift > 20)
            return value; // beyond the decimal range: overflow keeps the input
        r = digits * Pow10(shift);
    } else if (shift >= -30) {
        const Int128 divisor = Pow10(-shift);
        r = (digits * 2 + divisor) / (divisor * 2);
    }
    if (value < 0)
        r = -r;

    // r × 10^-decimals written as plain decimal text and read back.
    QString out = Int128ToString(r);
    if (decimals > 0) {
        const bool negative = out.startsWith(QLatin1Char('-'));
        QString body = negative ? out.mid(1) : out;
        body = body.rightJustified(decimals + 1, QLatin1Char('0'));
        body.insert(body.size() - decimals, QLatin1Char('.'));
        out = negative ? QLatin1Char('-') + body : body;
    } else if (decimals < 0 && r != 0) {
        out += QString(-decimals, QLatin1Char('0'));
    }
    bool ok = false;
    const double result = out.toDouble(&ok);
    return ok ? result : value;
}

QString TargetDateLiteral(const KivDate &date)
{
    switch (App().TargetDbType) {
    case 1:
        return QStringLiteral("TO_DATE('") + date.format(QStringLiteral("dd-mmm-yyyy hh:mm:ss AMPM"))
            + QStringLiteral("','dd-Mon-yyyy HH:MI:SS AM')");
    case 2:
        return QLatin1Char('\'') + date.format(QStringLiteral("yyyy-mm-dd hh:mm:ss")) + QLatin1Char('\'');
    default:
        return {};
    }
}

QString ExpandDateTokens(const QString &text, const KivDate &date)
{
    static const char *const pairs[5][2] = {
        {"m", "mm"},
        {"yyyy", "yy"},
        {"d", "dd"},
        {"h", "hh"},
        {"n", "nn"},
    };
    QString out = text;
    for (const auto &pair : pairs) {
        for (const char *letters : pair) {
            const QString pattern = QString::fromLatin1(letters);
            const QString token = QLatin1Char('{') + pattern + QLatin1Char('}');
            const qsizetype at = out.indexOf(token, 0, Qt::CaseInsensitive);
            if (at < 0)
                continue;
            out.replace(at, token.size(), date.format(pattern));
            break;
        }
    }
    return out;
}
