#pragma once

#include "service/KIVntSvcWatcher.h"

class QLabel;
class QPlainTextEdit;

// The service views' controls as the watcher sees them: a label whose text
// and background show the state, and a read-only text box for the log.
class LabelStatus final : public ServiceStatusLabel
{
public:
    explicit LabelStatus(QLabel *label);
    void setCaption(const QString &text) override;
    void setBackColor(qint32 colour) override;

private:
    QLabel *m_label;
};

class PlainTextLog final : public ServiceLogView
{
public:
    explicit PlainTextLog(QPlainTextEdit *box);
    void setText(const QString &text) override;

private:
    QPlainTextEdit *m_box;
};

// A classic colour value (0x00BBGGRR) as a QColor.
QColor ClassicColour(qint32 colour);
