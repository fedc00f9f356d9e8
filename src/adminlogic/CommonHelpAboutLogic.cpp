/*
 * Builds the About dialog's label and value rows from ProgramIdentity, joining the application
 * build stamp and the type and platform build numbers into one "Build Numbers" value, and its two
 * links.
 */
#include "adminlogic/CommonHelpAboutLogic.h"

#include "runtime/ProgramIdentity.h"

namespace CommonHelpAboutLogic {

QList<Row> Rows()
{
    return {
        {QStringLiteral("Version"), ProgramIdentity::VersionText()},
        {QStringLiteral("Description"), ProgramIdentity::Description()},
        {QStringLiteral("Build Numbers"),
            QStringLiteral("%1 (Application)  %2 (Type) %3 (Platform)")
                .arg(ProgramIdentity::BuildStamp())
                .arg(ProgramIdentity::TypeBuildNumber)
                .arg(ProgramIdentity::PlatformBuildNumber)},
        {QStringLiteral("Product Number"), ProgramIdentity::ProductNumber()},
    };
}

QStringList Links()
{
    // The second link is the maker's support page, with the product number appended as its id.
    return {ProgramIdentity::MakerWebSite(),
        ProgramIdentity::MakerWebSite() + QStringLiteral("/support_product_jump.aspx?id=")
            + ProgramIdentity::ProductNumber()};
}

} // namespace CommonHelpAboutLogic
