#pragma once

// The about screen (tag 103): a text about the terminal, read once from
// "../../../src/about.txt" relative to the working directory, in a scrolling
// view under a title bar with a back arrow. Only a regular file of at most
// MaxFileSize is read.

#include "ScreenContract.h"
#include "uniFrame.h"

#include <QByteArray>
#include <stdexcept>

class TButton;
class TLabel;
class TVertScrollBox;

// A file that cannot be opened; the message names it and says why.
class EFOpenError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TaboutFramePanel : public TuniFramePanel
{
    Q_OBJECT
public:
    // Throws EFOpenError, in Russian with the resolved path, when the text
    // file is missing, unreadable, not a regular file or too large.
    explicit TaboutFramePanel(QWidget* AOwner);

    static constexpr int PanelTag = ScreenTag::About;
    static const QString AboutFileName;
    // The text is laid out on the UI thread at once: a larger file is
    // refused like a missing one.
    static constexpr qint64 MaxFileSize = 1024 * 1024;

    TLabel* lTop = nullptr;
    TButton* btBack = nullptr;
    TVertScrollBox* vSB = nullptr;
    TLabel* lDescription = nullptr;

public Q_SLOTS:
    void lDescriptionResize(QObject* Sender);

protected:
    void OnShow(TuniFramePanel* PrevFrame) override;
    void InitFrameStyles() override;
};

// The file's UTF-8 text without its signature, each line ended by CR LF.
QString AboutTextFromBytes(const QByteArray& Bytes);
