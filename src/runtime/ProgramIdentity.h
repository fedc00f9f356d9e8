#pragma once

#include <QString>

// The fixed identity of this program: printed in the start-up block of the
// log, in window captions and in version checks.
namespace ProgramIdentity {

inline QString Title()
{
    return QStringLiteral("Norv_TAMO_R52817_Interface");
}
inline QString Description()
{
    return QStringLiteral("Norv TAMO Direct Server-Side Interface to Custom Narrow Table OLEDB Source");
}
constexpr int Major = 8;
constexpr int Minor = 0;
constexpr int Revision = 0;
inline QString BuildStamp()
{
    return QStringLiteral("I20211201");
}
inline QString ProductNumber()
{
    return QStringLiteral("52817");
}
constexpr int TypeBuildNumber = 66;
constexpr int PlatformBuildNumber = 149;
inline QString HelpFileName()
{
    return QStringLiteral("help.chm");
}

// The maker's support web site, its address and the name menus and messages
// show. The article and support page addresses are built on it.
inline QString MakerWebSite()
{
    return QStringLiteral("https://support.norvtamo.example");
}
inline QString MakerWebSiteName()
{
    return QStringLiteral("support.norvtamo.example");
}

// "8.0.0"
inline QString VersionText()
{
    return QStringLiteral("%1.%2.%3").arg(Major).arg(Minor).arg(Revision);
}

} // namespace ProgramIdentity
