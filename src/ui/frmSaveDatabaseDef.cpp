/*
 * A dialog for the folder and file name of the tag definition export, whose texts live in one
 * static logic object shared by every instance. The constructor loads them into the fields. Save
 * copies the fields back through the logic and accepts; Cancel lets the logic cancel and rejects.
 */
#include "ui/frmSaveDatabaseDef.h"

#include "ui/DialogKeys.h"
#include "ui_frmSaveDatabaseDef.h"

#include <QFileDialog>

frmSaveDatabaseDef::frmSaveDatabaseDef(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::frmSaveDatabaseDef>())
{
    m_ui->setupUi(this);
    frmSaveDatabaseDefLogic &s = state();
    // Each new dialog starts from response 0 before loading, whatever an earlier use of the shared
    // state left there.
    s.response = 0;
    s.Load();
    m_ui->txtLocation->setText(s.txtLocation);
    m_ui->txtFileName->setText(s.txtFileName);

    connect(m_ui->cmdBrowse, &QPushButton::clicked, this, [this] { browse(); });
    connect(m_ui->cmdSave, &QPushButton::clicked, this, [this] {
        frmSaveDatabaseDefLogic &s = state();
        s.txtLocation = m_ui->txtLocation->text();
        s.txtFileName = m_ui->txtFileName->text();
        s.Save();
        // Refills the fields after Save, so they show the texts the logic holds once Save has run.
        m_ui->txtLocation->setText(s.txtLocation);
        m_ui->txtFileName->setText(s.txtFileName);
        accept();
    });
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, [this] {
        state().Cancel();
        reject();
    });
    BindDialogKeys(this, m_ui->cmdSave, m_ui->cmdCancel);
}

frmSaveDatabaseDef::~frmSaveDatabaseDef() = default;

frmSaveDatabaseDefLogic &frmSaveDatabaseDef::state()
{
    // A function-local static, made on first use and shared by every dialog for the rest of the
    // run.
    static frmSaveDatabaseDefLogic shared;
    return shared;
}

void frmSaveDatabaseDef::browse()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Select the Historical Data Directory"), m_ui->txtLocation->text());
    // A cancelled folder picker returns an empty string and leaves the typed location unchanged.
    if (!folder.isEmpty())
        m_ui->txtLocation->setText(folder);
}
