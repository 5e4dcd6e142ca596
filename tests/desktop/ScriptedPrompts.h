// The dialog's prompts answered by a test: every message and question is
// recorded with what the status line showed at that moment, and answered
// from the script.
#pragma once

#include "DialogPrompts.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QLabel;

class ScriptedPrompts : public IDialogPrompts {
public:
    struct Shown {
        QString text;
        Icon icon;
    };

    // The status line whose text is noted with every prompt (may be null).
    QLabel* status = nullptr;

    std::vector<Shown> messages;
    QStringList questions;
    bool answerYes = false;

    int browseAnswer = 2;
    QString browsePath;
    QStringList browseTitles;
    QStringList statusAtPrompt;

    // Called with each companion dialog that the dialog runs.
    std::function<int(QDialog&)> onDialog;
    int dialogsRun = 0;

    void Message(QWidget*, const QString& text, Icon icon) override;
    bool AskYesNo(QWidget*, const QString& text) override;
    int BrowseForFolder(QWidget*, const QString& title, QString& path) override;
    int RunDialog(QDialog& dialog) override;

private:
    void Note();
};
