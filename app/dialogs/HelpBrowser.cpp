/*
 * Finds the HTML page of a help topic and shows it in a single reusable window. The window is
 * built on the first request, and later requests only change its page and bring it forward.
 * Closing it deletes it, and the next request builds another.
 */
#include "app/dialogs/HelpBrowser.h"

#include <QDialog>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>

#include "app/dialogs/MessageBoxes.h"
#include "app/settings/AppPaths.h"

namespace qv {

namespace {

// The window deletes itself on close; QPointer then turns null, which is how ShowHelp knows to
// build a new one.
QPointer<QDialog> gHelpWindow;

} // namespace

std::string HelpPagePath(int topic) {
  const std::string page = GetShareDir() + "help/" + std::to_string(topic) + ".html";
  // With an error code a failing lookup counts as a missing page instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(page, ec) ? page : std::string();
}

void ShowHelp(int topic) {
  const std::string page = HelpPagePath(topic);
  if (page.empty()) {
    ShowInformation("Help topic " + std::to_string(topic) + " is not available");
    return;
  }
  if (!gHelpWindow) {
    gHelpWindow = new QDialog(nullptr, Qt::Window);
    gHelpWindow->setObjectName(QStringLiteral("HelpWindow"));
    gHelpWindow->setWindowTitle(QStringLiteral("Quorvelle Help"));
    gHelpWindow->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(gHelpWindow);
    auto* browser = new QTextBrowser(gHelpWindow);
    browser->setObjectName(QStringLiteral("HelpText"));
    browser->setOpenExternalLinks(false);
    layout->addWidget(browser);
    gHelpWindow->resize(560, 480);
  }
  // Looked up by object name because the window may stem from an earlier call; the name must match
  // the one set above.
  auto* browser = gHelpWindow->findChild<QTextBrowser*>(QStringLiteral("HelpText"));
  browser->setSource(QUrl::fromLocalFile(QString::fromStdString(page)));
  gHelpWindow->show();
  gHelpWindow->raise();
  gHelpWindow->activateWindow();
}

} // namespace qv
