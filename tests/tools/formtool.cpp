// Opens one of the small dialogs or controls as a user meets it, or saves a picture of it.
//
//   formtool NAME [--pick] ROOT     run it modally on the program folder ROOT
//   formtool shot NAME OUT.png      show it (on a fresh program folder with a few entries) and
//                                   save what it shows
//   --scale F                       (anywhere) draws at F device pixels per pixel
//   --print                         preferences, findmodem, checkclass: press Ok or Accept when
//                                   the work is over and print the labels and the result
//
// NAME: phonebook, phonebookeditor, faxeditor, deletewhat, receivenotes, rebuild, about,
// graphicpanel, markuplabel, preferences, findmodem, checkclass, viewer (the fax viewer form on a
// three-page letter), coverchooser, covereditor. The Fusion style and Liberation Sans are pinned,
// so that pictures compare across machines. Exit status: 0 done, 1 usage, 2 the dialog could not
// be opened.
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "FormtoolPrefs.h"
#include "app/controls/EnterEdit.h"
#include "app/controls/GraphicPanel.h"
#include "app/controls/MarkupLabel.h"
#include "app/covers/CoverSheetEditor.h"
#include "app/covers/CoverTemplateChooser.h"
#include "app/dialogs/AboutBox.h"
#include "app/dialogs/FaxEditor.h"
#include "app/faxfiles/FaxNormalise.h"
#include "app/settings/FaxSettings.h"
#include "app/tables/FaxTables.h"
#include "app/tables/PhoneBook.h"
#include "app/tables/RebuildIndexDialog.h"
#include "app/viewerform/FaxViewerForm.h"
#include "codec/FaxConverterComponent.h"

namespace {

int Usage() {
  std::cerr << "usage: formtool NAME [--pick] ROOT | formtool shot NAME OUT.png\n";
  return 1;
}

// A few phone book entries, so that a picture shows a filled grid.
void FillPhoneBook() {
  qv::TableComponent t;
  if (!qv::OpenPhoneBookTable(t, true) || t.Table.RecordCount() > 0)
    return;
  const char* entries[][2] = {{"Anna Nowak", "+48 22 123 45 67"},
                              {"Bernd Müller", "+49 30 987 65 43"},
                              {"Zoë Martin", "+33 1 23 45 67 89"}};
  for (const auto& e : entries) {
    t.Table.Append();
    t.Table.SetFieldText("NAME", e[0]);
    t.Table.SetFieldText("PHONE", e[1]);
    t.Table.Post();
  }
}

// A three-page letter in fine resolution, converted from text in the program folder and
// normalised.
std::string MakeLetter() {
  const std::string dir = std::getenv("QUORVELLE_HOME");
  const std::string text = dir + "letter.txt";
  {
    std::ofstream out(text);
    for (int page = 1; page <= 3; ++page) {
      out << "Quorvelle fax viewer, page " << page << " of 3\n\n";
      for (int line = 1; line <= 40; ++line)
        out << "Line " << line << ": the quick brown fox jumps over the lazy dog.\n";
      if (page < 3)
        out << "\f";
    }
  }
  qv::TQvFaxConverter cvt;
  cvt.SetInputDocumentType(qv::idText);
  cvt.SetResolution(qv::frHigh);
  cvt.SetDocumentFile(text);
  cvt.SetOutFileName(dir + "FAX00001.APF");
  cvt.ConvertToApf();
  // Shown as the record commands show a fax: normalised.
  qv::NormaliseFaxFile(dir + "FAX00001.APF", dir + "VIEW.APF");
  return dir + "VIEW.APF";
}

struct Made {
  std::unique_ptr<QWidget> widget;
  qv::TableComponent fax, rec, phone; // for the rebuild dialog
};

std::unique_ptr<QWidget> Make(const std::string& name, bool pick, Made& m) {
  if (name == "phonebook") {
    auto b = std::make_unique<qv::TPhoneBook>();
    if (!b->OpenTable())
      return nullptr;
    b->SetPickMode(pick);
    return b;
  }
  if (name == "phonebookeditor")
    return std::make_unique<qv::TPhoneBookEditor>();
  if (name == "faxeditor") {
    auto e = std::make_unique<qv::TFaxEditor>();
    e->Recipient()->setText("Bernd Müller");
    e->FaxNumber()->setText("+49 30 987 65 43");
    e->Subject()->setText("Quarterly figures");
    return e;
  }
  if (name == "coverchooser") {
    auto c = std::make_unique<qv::TPreviewQuickFaxForms>();
    c->FTemplateName = "qv0002.fct";
    return c;
  }
  if (name == "covereditor") {
    qv::Settings.UserName = "Zoë Martin";
    qv::Settings.UserFax = "+33 1 23 45 67 89";
    auto e = std::make_unique<qv::TCreateEditQuickFax>();
    e->FTemplateName = "qv0001.fct";
    e->Recipient()->setText("Bernd Müller");
    e->RecipientFax()->setText("+49 30 987 65 43");
    e->Regarding()->setText("Quarterly figures");
    e->SetMessageLines({"The figures are attached.", "Please call me back."});
    e->SetFlags({true, false, false, true, false});
    e->Notes()->setText("Sent before the meeting");
    e->Codes()->setText("Q4-17");
    return e;
  }
  if (name == "deletewhat")
    return std::make_unique<qv::TDeleteWhat>();
  if (name == "receivenotes") {
    auto n = std::make_unique<qv::TEditReceiveNotes>();
    n->Descript()->setText("From: +49 30 1234");
    n->Notes()->setText("Call back on Monday");
    return n;
  }
  if (name == "about")
    return std::make_unique<qv::TSplashform>();
  if (name == "rebuild") {
    if (!qv::OpenOutTable(m.fax) || !qv::OpenRecFaxDBF(m.rec))
      return nullptr;
    return std::make_unique<qv::TRebuildInd>(m.fax, m.rec, m.phone);
  }
  if (name == "viewer") {
    std::filesystem::create_directories(std::getenv("QUORVELLE_HOME"));
    auto v = std::make_unique<qv::TFaxViewer>();
    v->FFileToView = MakeLetter();
    v->FDescription = "To: Bernd Müller,   Subject: Quarterly figures";
    return v;
  }
  if (name == "graphicpanel") {
    auto p = std::make_unique<qv::TGraphicPanel>();
    p->SetCaption("Receive mode is off");
    p->SetBevelInner(qv::bvLowered);
    return p;
  }
  if (name == "markuplabel") {
    auto l = std::make_unique<qv::TRWLabel>();
    l->resize(320, 60);
    l->SetHorzAlignment(qv::haCenter);
    l->SetVertAlignment(qv::vaCenter);
    l->SetFontColor(Qt::blue);
    l->SetCaption("\\BLoading...\\b page \\cRed1\\cN of 3\\lbplease wait");
    return l;
  }
  return nullptr;
}

} // namespace

int main(int argc, char** argv) {
  // The scale must be known before the application starts.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--scale")
      ::setenv("QT_SCALE_FACTOR", argv[i + 1], 1);
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setFont(QFont("Liberation Sans", 9));
  QStringList args = QApplication::arguments();
  args.removeFirst();
  if (const qsizetype i = args.indexOf("--scale"); i >= 0 && i + 1 < args.size())
    args.remove(i, 2);
  if (args.size() == 3 && args[0] == "shot") {
    QTemporaryDir home;
    ::setenv("QUORVELLE_HOME", (home.path() + "/").toLocal8Bit().constData(), 1);
    FillPhoneBook();
    Made m;
    const std::string name = args[1].toStdString();
    auto w = formtool::IsPrefsForm(name) ? formtool::ShotPrefsForm(name) : Make(name, false, m);
    if (!w)
      return Usage();
    w->show();
    if (!qobject_cast<qv::TFaxViewer*>(w.get())) {
      w->adjustSize();
      // adjustSize keeps a window within two thirds of the screen; a dialog shows its full size.
      if (qobject_cast<QDialog*>(w.get()))
        w->resize(w->sizeHint().expandedTo(w->minimumSizeHint()));
    }
    QApplication::processEvents();
    // The viewer's scroll bars settle after the page's first layout.
    QApplication::processEvents();
    if (!w->grab().save(args[2]))
      return 2;
    return 0;
  }
  bool pick = args.removeAll("--pick") > 0;
  const bool print = args.removeAll("--print") > 0;
  if (args.size() != 2)
    return Usage();
  ::setenv("QUORVELLE_HOME", (QDir(args[1]).absolutePath() + "/").toLocal8Bit().constData(), 1);
  if (formtool::IsPrefsForm(args[0].toStdString()))
    return formtool::RunPrefsForm(args[0].toStdString(), print);
  Made m;
  auto w = Make(args[0].toStdString(), pick, m);
  if (!w)
    return 2;
  if (auto* d = qobject_cast<QDialog*>(w.get())) {
    const int r = d->exec();
    if (auto* b = qobject_cast<qv::TPhoneBook*>(d); b && pick && r == QDialog::Accepted)
      std::cout << b->FSelectedName << "\t" << b->FSelectedPhone << "\n";
    return 0;
  }
  w->show();
  return QApplication::exec();
}
