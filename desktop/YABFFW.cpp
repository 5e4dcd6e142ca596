// CYABFFW over the toolkit's own directory browser (not the desktop's native
// one, so every desktop shows the same browser and its notifications).
#include "YABFFW.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

CYABFFW::CYABFFW(QWidget* owner, const QString& title)
    : m_Title(title), m_Owner(owner), m_Root(QDir::rootPath()) {}

QString CYABFFW::GetStartFolder() const {
    return m_Start.isEmpty() ? QDir::homePath() : m_Start;
}

int CYABFFW::DoModal() {
    QFileDialog browser(m_Owner, m_Title, GetStartFolder());
    browser.setFileMode(QFileDialog::Directory);
    browser.setOption(QFileDialog::ShowDirsOnly, true);
    browser.setOption(QFileDialog::DontUseNativeDialog, true);
    browser.setAcceptMode(QFileDialog::AcceptOpen);
    m_Browser = &browser;
    connect(&browser, &QFileDialog::currentChanged, this,
            [this](const QString& path) { OnSelChanged(path); });
    OnInitialized();
    const int answer = browser.exec();
    m_Browser = nullptr;
    if (answer != QDialog::Accepted) {
        return IDCANCEL;
    }
    const QList<QUrl> urls = browser.selectedUrls();
    const QUrl chosen = urls.isEmpty() ? QUrl() : urls.first();
    m_Chosen = chosen.toString();
    // Items outside the local file system (the computer itself, a network
    // place) have no path; the choice still counts.
    m_Path = chosen.isLocalFile() ? QDir::toNativeSeparators(chosen.toLocalFile()) : QString();
    m_DisplayName = m_Path.isEmpty() ? QStringLiteral("Computer") : QFileInfo(m_Path).fileName();
    if (m_DisplayName.isEmpty()) {
        m_DisplayName = m_Path;
    }
    return IDOK;
}
