// The folder browser: a modal choice of one folder. Its tree reaches the top
// of the file system ("the computer"); it opens at the user's home folder
// unless told another start.
#pragma once

#include <QObject>
#include <QString>

class QFileDialog;
class QWidget;

class CYABFFW : public QObject {
    Q_OBJECT
public:
    enum { IDOK = 1, IDCANCEL = 2 };

    CYABFFW(QWidget* owner, const QString& title);

    // Shows the browser owned by the owner window. IDOK when a folder was
    // chosen (GetPath() then holds it; empty when the choice is no folder of
    // the file system), IDCANCEL when it was cancelled.
    int DoModal();

    // The folder the browser shows first; empty (the default) is the user's
    // home folder.
    void SetStartFolder(const QString& folder) { m_Start = folder; }
    // The folder it opens at.
    QString GetStartFolder() const;

    const QString& GetPath() const { return m_Path; }
    const QString& GetDisplayName() const { return m_DisplayName; }
    const QString& GetRoot() const { return m_Root; }
    // The browser's window while DoModal runs, else null.
    QFileDialog* GetBrowser() const { return m_Browser; }

protected:
    virtual void OnInitialized() {}
    virtual void OnSelChanged(const QString& path) { (void)path; }

private:
    QString m_DisplayName;
    QString m_Title;
    QString m_Chosen; // the chosen item as the browser named it (URL text)
    QWidget* m_Owner;
    QString m_Path;
    QString m_Root;
    QString m_Start;
    QFileDialog* m_Browser = nullptr;
};
