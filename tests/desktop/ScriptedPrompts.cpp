// Scripted prompts: records each prompt with the status line and answers it from the script.
#include "ScriptedPrompts.h"

#include <QDialog>
#include <QLabel>

void ScriptedPrompts::Note() {
    statusAtPrompt << (status ? status->text() : QString());
}

void ScriptedPrompts::Message(QWidget*, const QString& text, Icon icon) {
    Note();
    messages.push_back({text, icon});
}

bool ScriptedPrompts::AskYesNo(QWidget*, const QString& text) {
    Note();
    questions << text;
    return answerYes;
}

int ScriptedPrompts::BrowseForFolder(QWidget*, const QString& title, QString& path) {
    Note();
    browseTitles << title;
    if (browseAnswer == 1) {
        path = browsePath;
    }
    return browseAnswer;
}

int ScriptedPrompts::RunDialog(QDialog& dialog) {
    ++dialogsRun;
    return onDialog ? onDialog(dialog) : QDialog::Rejected;
}
