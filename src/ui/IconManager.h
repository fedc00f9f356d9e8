#pragma once

#include <QIcon>
#include <QString>

class QAbstractButton;
class QToolBar;
class QWidget;

// Gives every form and toolbar of the program its images. A key (matched
// without regard to case) names one of the 135 images of the shared image
// list; several keys may name the same image. An image comes from the
// desktop's icon theme when it has one of that name, else from the set that
// ships beside the program (the folder "icons": freely licensed theme images
// with their licence file). An unknown key gives no image.
class IconManager final
{
public:
    // folder: where the shipped images are (<folder>/<size>/<name>.png).
    explicit IconManager(const QString &folder);

    // The image of a key; a null icon for an unknown key.
    QIcon icon(const QString &key) const;
    // The image of a position in the list (1..135); null outside.
    QIcon image(int index) const;

    // Gives every action of the toolbar that carries a "key" property the
    // image that its key names. Errors are ignored.
    void initToolbar(QToolBar *toolBar) const;
    void initButton(QAbstractButton *button, const QString &iconName) const;
    void InitForm(QWidget *form, const QString &iconName) const;

    QString folder() const { return m_folder; }

private:
    QString m_folder;
};

// The program's one image manager, with the images beside the executable.
IconManager &AppIconManager();
