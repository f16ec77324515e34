// Folders, names, copies, trimming, rates and form placement.
#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/settings/AppUtils.h"
#include "platform/IniFile.h"
#include "tests/app/AppHome.h"

// Forms are remembered under their class names.
class TPreviewQuickFaxForms : public QWidget {
  Q_OBJECT
};
class TMainScreen : public QWidget {
  Q_OBJECT
};

namespace {

using apptest::AppHome;
namespace fs = std::filesystem;

// Creates the file, or empties an existing one, and closes it before returning because the stream
// is a temporary. A missing folder is not reported here, so create the folder first.
void Touch(const std::string& name, const std::string& text = {}) {
  std::ofstream(name, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// checks that the file exists.
std::string ReadText(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Right and Bottom are edges, not sizes. The file is loaded first so that saving keeps its other
// sections. A failed ASSERT here leaves this helper but does not stop the calling test.
void WritePlacement(const std::string& section, int l, int t, int r, int b) {
  qv::IniFile ini(qv::GetIniFileName());
  ASSERT_EQ(ini.Load(), 0);
  ini.WriteInteger(section, "Left", l);
  ini.WriteInteger(section, "Top", t);
  ini.WriteInteger(section, "Right", r);
  ini.WriteInteger(section, "Bottom", b);
  ASSERT_EQ(ini.Save(), 0);
}

// The cases share one program folder and run in table order, so files and settings made by one
// case are still there for the next. A new case needs a prefix or section that earlier ones have
// not used, or must overwrite it.
TEST(AppUtils, EdgeCases) {
  AppHome home;
  qv::CreateDataDirs();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // The expected positions below are worked out for a width of 800, so another screen stops the
  // test here. The height is read from the screen instead.
  ASSERT_EQ(screen.width(), 800) << "the offscreen screen";
  const struct {
    const char* what;
    std::function<void()> check;
  } cases[] = {
      {"folders end in a slash under the program folder",
       [&] {
         EXPECT_EQ(qv::GetAppDir(), home.Home());
         EXPECT_EQ(qv::GetSendDir(), home.Home() + "SEND/");
         EXPECT_EQ(qv::GetIniFileName(), home.Home() + "QV.INI");
         EXPECT_TRUE(fs::is_directory(home.Home() + "SEND"));
         EXPECT_TRUE(fs::is_directory(home.Home() + "Receive"));
         EXPECT_TRUE(fs::is_directory(home.Home() + "Covers"));
       }},
      {"120 dpi has a section of its own",
       [] {
         // A scale of 1.25 gives 120, that is 96 times 1.25, and adds the number to the section
         // name. A scale of 1.0 keeps the plain name.
         EXPECT_EQ(qv::PlacementDpi(1.25), 120);
         EXPECT_EQ(qv::PlacementSection("TMainScreen", 120), "TMainScreen_Placement120");
         EXPECT_EQ(qv::PlacementSection("TMainScreen", qv::PlacementDpi(1.0)),
                   "TMainScreen_Placement");
       }},
      {"Right 1000 on 800 pixels moves left by 200",
       [&] {
         // QRect takes a width and a height: 1000 - 300 = 700 and 210 - 10 = 200. The right edge
         // is 200 past 800, so the left moves from 300 to 100 and the size stays. The same numbers
         // then go through the settings file and a real form.
         EXPECT_EQ(qv::FitSavedRect(300, 10, 1000, 210, screen), QRect(100, 10, 700, 200));
         WritePlacement("TPreviewQuickFaxForms_Placement", 300, 10, 1000, 210);
         TPreviewQuickFaxForms form;
         qv::RestoreFormPlacement(form);
         EXPECT_EQ(form.geometry(), QRect(100, 10, 700, 200));
       }},
      {"Bottom 0 centres",
       [&] {
         // With Bottom 0 the saved Left and Top of 5 are not used. The form keeps its own 200 by
         // 100 size and is centred: (800 - 200) / 2 = 300.
         WritePlacement("TPreviewQuickFaxForms_Placement", 5, 5, 300, 0);
         TPreviewQuickFaxForms form;
         form.resize(200, 100);
         qv::RestoreFormPlacement(form);
         EXPECT_EQ(form.pos(), QPoint(300, (screen.height() - 100) / 2));
       }},
      {"FAX00000 and FAX00001 present give FAX00002, created empty",
       [&] {
         Touch(qv::GetSendDir() + "FAX00000.APF");
         Touch(qv::GetSendDir() + "FAX00001.APF");
         // The call creates the file it names, which is what reserves the number: the second call
         // finds FAX00002 taken and gives FAX00003. The temporary name is made in the program
         // folder and starts from 00000 under its own prefix.
         const std::string name = qv::MakeUniqueSendFaxName("FAX");
         EXPECT_EQ(name, home.Home() + "SEND/FAX00002.APF");
         EXPECT_TRUE(fs::exists(name) && fs::file_size(name) == 0);
         EXPECT_EQ(qv::MakeUniqueSendFaxName("FAX"), home.Home() + "SEND/FAX00003.APF");
         EXPECT_EQ(qv::MakeUniqueTempFaxName("COV"), home.Home() + "COV00000.APF");
       }},
      {"no free name is an empty name",
       [&] {
         // Numbers 0 to 2 are taken and the search is limited to 2, so nothing is left to give.
         for (int n = 0; n <= 2; ++n)
           Touch(qv::GetSendDir() + "FWD0000" + std::to_string(n) + ".APF");
         EXPECT_EQ(qv::CreateUniqueNumberedFile(qv::GetSendDir(), "FWD", ".APF", 2), "");
         // A prefix that would lead out of the folder gets no name either, even with the default
         // limit.
         EXPECT_EQ(qv::CreateUniqueNumberedFile(qv::GetSendDir(), "../FWD", ".APF"), "");
         EXPECT_EQ(qv::NoFreeFaxNameText(qv::GetSendDir()),
                   "No free fax file name in " + home.Home() + "SEND/");
       }},
      {"TrimSpaces takes blanks only",
       [] {
         EXPECT_EQ(qv::TrimSpaces("  two words  "), "two words");
         EXPECT_EQ(qv::TrimSpaces("    "), "");
         // The leading tab is kept and also shields what follows it; just the blank at the end
         // goes.
         EXPECT_EQ(qv::TrimSpaces("\tx "), "\tx");
         EXPECT_EQ(qv::TrimLeftSpaces("  x  "), "x  ");
         EXPECT_EQ(qv::TrimRightSpaces("  x  "), "  x");
       }},
      {"rates outside the list are 9600",
       [] {
         // The two directions are not inverses for rates outside the list: 19200 gives index 3,
         // and index 3 gives 9600. Indexes -1 and 6 lie just outside the range and fall back to
         // 9600 too.
         EXPECT_EQ(qv::IndexFromBps(19200), 3);
         EXPECT_EQ(qv::IndexFromBps(2400), 0);
         EXPECT_EQ(qv::BpsFromIndex(3), 9600);
         EXPECT_EQ(qv::BpsFromIndex(-1), 9600);
         EXPECT_EQ(qv::BpsFromIndex(5), 14400);
         EXPECT_EQ(qv::BpsFromIndex(6), 9600);
       }},
  };
  // The trace puts the case's description into its failure messages. Failed EXPECTs let the later
  // cases run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.check();
  }
}

TEST(AppUtils, TwoCallsNeverShareAName) {
  AppHome home;
  qv::CreateDataDirs();
  // A repeated name would make the set smaller than 20. The empty name, which means failure, could
  // still count as one entry, so it is ruled out separately.
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i)
    names.insert(qv::MakeUniqueSendFaxName("COV"));
  EXPECT_EQ(names.size(), 20u);
  EXPECT_EQ(names.count(""), 0u);
}

TEST(AppUtils, ShippedTemplatesNeverStandBesideTheUsersOwnSpelling) {
  AppHome home;
  // The user's file has to be there before CreateDataDirs copies the templates, so the covers
  // folder is made by hand first. On a file system that tells case apart, the two spellings would
  // be two files.
  fs::create_directories(qv::GetCoversDir());
  Touch(qv::GetCoversDir() + "QV0001.FCT", "the user's own");
  qv::CreateDataDirs();
  EXPECT_EQ(ReadText(qv::GetCoversDir() + "QV0001.FCT"), "the user's own");
  EXPECT_FALSE(fs::exists(qv::GetCoversDir() + "qv0001.fct")) << "a second copy in other case";
  EXPECT_TRUE(fs::exists(qv::GetCoversDir() + "qv0002.fct")) << "what the user lacks is copied";
}

TEST(AppUtils, CopyFileToRefusesWhatWouldLoseData) {
  AppHome home;
  qv::CreateDataDirs();
  const std::string src = qv::GetSendDir() + "FAX00000.APF";
  Touch(src, "body");
  const std::string other = qv::GetAppDir() + "other.apf";
  // A hard link has a different path but the same inode, so comparing path texts cannot find it.
  // Opening such a destination for writing would empty the source before it was read.
  ASSERT_EQ(::link(src.c_str(), other.c_str()), 0);
  const std::string viaDot = qv::GetAppDir() + "./SEND/FAX00000.APF";
  EXPECT_FALSE(qv::CopyFileTo(src, src));
  EXPECT_FALSE(qv::CopyFileTo(src, viaDot)) << "two spellings of one file";
  EXPECT_FALSE(qv::CopyFileTo(src, other)) << "two links to one file";
  EXPECT_EQ(ReadText(src), "body");
  // Refused copies must not leave even an empty destination behind, which is why they share the
  // name x and its absence is checked. /dev/zero never ends, so a copy that read it would not
  // finish.
  EXPECT_FALSE(qv::CopyFileTo(qv::GetSendDir(), qv::GetAppDir() + "x")) << "a folder";
  EXPECT_FALSE(qv::CopyFileTo("/dev/zero", qv::GetAppDir() + "x")) << "a device";
  EXPECT_FALSE(fs::exists(qv::GetAppDir() + "x"));
  EXPECT_FALSE(qv::CopyFileTo(qv::GetAppDir() + "missing", qv::GetAppDir() + "x"));
  EXPECT_FALSE(qv::CopyFileTo(src, qv::GetAppDir() + "no/such/folder"));

  const std::string dest = qv::GetAppDir() + "copy.apf";
  // The old text has 24 characters and the new one 4, so a destination overwritten without being
  // cut would show leftovers.
  Touch(dest, "an older and longer file");
  EXPECT_TRUE(qv::CopyFileTo(src, dest));
  EXPECT_EQ(ReadText(dest), "body");
  const std::string big = qv::GetAppDir() + "big";
  // The text is long enough to need several reads with a usual buffer size. A changing letter at
  // every seventh byte makes a lost or misplaced block visible, which plain x's would hide.
  std::string text(300000, 'x');
  for (size_t i = 0; i < text.size(); i += 7)
    text[i] = static_cast<char>('a' + i % 26);
  Touch(big, text);
  EXPECT_TRUE(qv::CopyFileTo(big, dest));
  EXPECT_EQ(ReadText(dest), text);
  // Nothing else is left in the folder (no temporary file).
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(qv::GetAppDir()))
    ++entries;
  EXPECT_EQ(entries, 6u); // SEND, Receive, Covers, other.apf, copy.apf, big
}

TEST(AppUtils, CopyFileToDoesNotWaitOnAPipe) {
  AppHome home;
  qv::CreateDataDirs();
  const std::string fifo = qv::GetAppDir() + "pipe.apf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a pipe for reading normally blocks until a writer comes. The copy runs on its own
  // thread so that the test can time it instead of hanging with it.
  auto copy =
      std::async(std::launch::async, [&] { return qv::CopyFileTo(fifo, qv::GetAppDir() + "x"); });
  const bool returned = copy.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // The release is needed even after a failure: get(), and the destructor of a future from
  // std::async, wait for the thread to finish.
  if (!returned) {
    // Lets the blocked open go on, so that the test ends.
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd >= 0)
      ::close(fd);
  }
  EXPECT_TRUE(returned) << "the copy waited for a writer on the pipe";
  EXPECT_FALSE(copy.get());
  EXPECT_FALSE(fs::exists(qv::GetAppDir() + "x"));
}

TEST(AppUtils, ASavedPlaceOffTheScreenComesBackOnIt) {
  const QRect screen(0, 0, 800, 600);
  // Saved on a screen left of or above this one, which is gone.
  EXPECT_EQ(qv::FitSavedRect(-1500, 100, -1000, 400, screen), QRect(0, 100, 500, 300));
  EXPECT_EQ(qv::FitSavedRect(100, -900, 400, -700, screen), QRect(100, 0, 300, 200));
  // Larger than the screen: it starts at the screen's corner and is cut at its far edges.
  EXPECT_EQ(qv::FitSavedRect(-100, -100, 1000, 700, screen), QRect(0, 0, 800, 600));
}

TEST(AppUtils, CentreFormStaysOnTheScreen) {
  TMainScreen main;
  main.setGeometry(100, 100, 400, 300);
  // CentreForm places other forms over this widget. Its centre is (300, 250), so a 200 by 100 form
  // goes to (200, 200).
  qv::SetMainScreenWidget(&main);
  TPreviewQuickFaxForms form;
  form.resize(200, 100);
  qv::CentreForm(form);
  EXPECT_EQ(form.pos(), QPoint(200, 200));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Plain centring would give x = 600 + 100 = 700, but a form 200 wide must start at 800 - 200 =
  // 600 at the latest. The height is limited in the same way.
  main.setGeometry(600, screen.height() - 150, 400, 300); // partly off the screen
  qv::CentreForm(form);
  EXPECT_EQ(form.pos(), QPoint(600, screen.height() - 100)) << "kept inside";
  qv::CentreForm(main);
  EXPECT_EQ(main.pos(), QPoint(200, (screen.height() - 300) / 2)) << "on the screen";
  // A form wider than the screen would start at (800 - 1000) / 2 = -100; it is held at 0 so that
  // its left edge stays reachable.
  EXPECT_EQ(qv::CentredPosition(QSize(1000, 100), QRect(0, 0, 800, 600), QRect(0, 0, 800, 600)),
            QPoint(0, 250));
  form.setWindowFlags(Qt::Window | Qt::WindowMaximizeButtonHint);
  qv::CentreForm(form);
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowSystemMenuHint));
  // The main form is a local of this test, so its pointer is withdrawn before it is destroyed.
  qv::SetMainScreenWidget(nullptr);
}

TEST(AppUtils, APlacementIsSavedAndRestored) {
  AppHome home;
  qv::CreateDataDirs();
  {
    TPreviewQuickFaxForms form;
    form.setGeometry(20, 30, 300, 200);
    ASSERT_TRUE(qv::SavePlacementOf(form));
  }
  qv::IniFile ini(qv::GetIniFileName());
  ASSERT_EQ(ini.Load(), 0);
  // Right is stored as left plus width, 20 + 300 = 320. QRect::right() would give 319, and the
  // restored form would come out one pixel narrower.
  EXPECT_EQ(ini.ReadInteger("TPreviewQuickFaxForms_Placement", "Right", 0), 320);
  EXPECT_EQ(ini.ReadInteger("TPreviewQuickFaxForms_Placement", "Bottom", 0), 230);
  // The default passed is true, so false can only come from a value that was stored.
  EXPECT_FALSE(ini.ReadBool("TPreviewQuickFaxForms_Placement", "Maximized", true));
  TPreviewQuickFaxForms again;
  qv::RestoreFormPlacement(again);
  EXPECT_EQ(again.geometry(), QRect(20, 30, 300, 200));
}

TEST(AppUtils, HelpShowsAPageOrSaysItIsMissing) {
  // The shipped pages are looked up before QUORVELLE_SHARE is pointed at the test's folder, which
  // holds just page 1009.
  EXPECT_FALSE(qv::HelpPagePath(1009).empty()) << "the shipped pages";
  EXPECT_FALSE(qv::HelpPagePath(1032).empty());
  AppHome home;
  const std::string help = home.Dir().File("share/help/");
  fs::create_directories(help);
  Touch(help + "1009.html", "<html><body><p>Sending a fax</p></body></html>");
  setenv("QUORVELLE_SHARE", home.Dir().File("share").c_str(), 1);
  std::vector<std::string> shown;
  qv::SetMessageBoxHook([&](const std::string& text, const std::string&, uint32_t) {
    shown.push_back(text);
    return qv::kIdOk;
  });
  qv::ShowHelp(4711);
  EXPECT_EQ(shown, std::vector<std::string>{"Help topic 4711 is not available"});
  qv::ShowHelp(1009);
  // The count is still 1 from topic 4711, so page 1009 opened without a message.
  EXPECT_EQ(shown.size(), 1u);
  QWidget* window = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == "HelpWindow" && w->isVisible())
      window = w;
  }
  ASSERT_NE(window, nullptr);
  window->close();
  // The hook refers to the local list of messages, so it is removed before that list goes.
  qv::SetMessageBoxHook(nullptr);
  unsetenv("QUORVELLE_SHARE");
}

} // namespace

#include "AppUtilsTest.moc"
