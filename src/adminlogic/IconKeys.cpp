/*
 * Parses a fixed text table of image keys once into a list of key groups and a key-to-image
 * lookup, and answers lookups in both directions from it. Images are numbered from 1 in table
 * order. ImageIndex upper-cases its key before the lookup and gives 0 when the key is absent.
 * KeysOf gives a key group for 1..kImageCount and an empty list otherwise. Both go through
 * TheTable, which builds the parsed form on first use.
 */
#include "adminlogic/IconKeys.h"

#include <QHash>
#include <QStringList>

namespace {

// The images in order, separated by ";"; keys joined by "=" share an image.
constexpr const char *kTable
    = "FIRST; PREV; NEXT; LAST; ADDNEW; DEL; CUT; COPY = COPYBLOCK = NEWDEF; PASTE; PRINTPREVIEW; "
      "OPEN = LOAD; NEW; PRINT = PRINTTRANS = PRINTPAGE = PRINTLO; SAVE; FIND = LAUNCHBROWSER; CENTER; "
      "JUSTIFY; LEFT; RIGHT; BOLD; ITALIC; UNDERLINE; ROTATE = ROTATETEXT; MAIL = EMAIL; PAGE; REFRESH; "
      "ERASE = EDITVARNUM = UNMARK; EXIT = CLOSE; BOOK_EDIT; BOOK; WIZARD; UNMERGE = UNMERGECELLS; "
      "MERGE = MERGECELLS; CLEARCONTENTS; CLEARALL; DATE = LOCDATES; REPORTDATES; INSERT = INSVAR; "
      "ACCEPT = OK; CANCEL; ADD; TICK = CHECK; STOP; HELP; DELETE; EXCLAMATION; ERROR; VIEW; "
      "COLOR = COLORS; REDO = REPEAT; UNDO; EXCEL = EXPORTTRANS = EXPORTALL; ATTACH; NPDES; DAILYDETAIL; "
      "DAILY = LOCVAR = LOCATEVARIABLE; REPORT; MONTHLY; SAVEANSWERS; LOADANSWERS; SPELLCHECK; ZOOMIN; "
      "ZOOMOUT; EXPORT; SHAPE; PRINTALL = PRINTLIST; HOME; BACK; FORWARD = GENBROWSER; "
      "HOURLY = LOCATEHOURLY; SIGMA; BRIEFCASE; BARCHART = GRAPH; ZIP; ACROBAT = PDF; ZIPPAGE; HTML; "
      "CONNECT; DISCONNECT; DBBACKUP; DISKMULTIPLE = SAVEALL; KEYBOARD = ENTRYPOINT; LOCK = PROTECT; "
      "UNLOCK = UNPROTECT; DEFAULT; BORDER; INCREASEDECIMAL; DECREASEDECIMAL; ACTIVE; INACTIVE; "
      "ALLRECORDS; SETUP = SETTINGS = SIZE; CLOCK; CLOCK_RED = HISTORY; TIME; SORT; FILTER; "
      "INFO = INFORMATION; LIGHTBULB_ON; LIGHTBULB_OFF = MULTI; PLUS; MINUS; MULTIPLY; DIVIDE; "
      "OPENPAREN; CLOSEPAREN; SELECTVAR = BROWSE; ORDER; INSCOL; EDIT; RECEIVE; LCCLOSE; SKIP; CREATE; "
      "RUN; PRINTVIEW; OVERDUE; RECEIVED; ANALYZED; LCDEL; FILTERON; NEWBOTTLE; NEWSAMPLE; "
      "READINITIALS; READFINALS; MARK; UP; DOWN; ADDONE; ADDALL; REMOVEONE; REMOVEALL; "
      "EXCLUDE = ADVANCED; INCLUDE; NTAMO";

// images holds each group of keys in table order. index maps every key to its group's 1-based
// position, so keys joined by '=' map to the same number.
struct Table
{
    QList<QStringList> images; // index 0 is image 1
    QHash<QString, int> index;
};

const Table &TheTable()
{
    static const Table table = [] {
        Table t;
        const QStringList images = QString::fromLatin1(kTable).split(QLatin1Char(';'));
        for (const QString &image : images) {
            QStringList keys;
            // Splitting on ';' and '=' keeps the spaces around each name; trimmed() removes them
            // so lookups match the bare upper-case key.
            for (const QString &key : image.split(QLatin1Char('=')))
                keys << key.trimmed();
            t.images << keys;
            // The size is read after the append, so the first group's keys map to 1 and the
            // second's to 2; COPY, COPYBLOCK and NEWDEF all map to 8.
            for (const QString &key : std::as_const(keys))
                t.index.insert(key, static_cast<int>(t.images.size()));
        }
        // In debug builds, checks that the text holds exactly kImageCount groups, so the header's
        // count and the table stay in step.
        Q_ASSERT(t.images.size() == IconKeys::kImageCount);
        return t;
    }();
    return table;
}

} // namespace

namespace IconKeys {

int ImageIndex(const QString &key)
{
    return TheTable().index.value(key.toUpper(), 0);
}

QStringList KeysOf(int index)
{
    const Table &t = TheTable();
    if (index < 1 || index > t.images.size())
        return {};
    return t.images.at(index - 1);
}

} // namespace IconKeys
