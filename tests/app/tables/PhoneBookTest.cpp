// The phone book browser and editor, and the fax information editor's small dialogs, driven as a
// user drives them; the table they leave is read back by dbfread and index_dump.
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "app/controls/EnterEdit.h"
#include "app/dialogs/FaxEditor.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/tables/FaxTables.h"
#include "app/tables/PhoneBook.h"
#include "app/tables/TableModel.h"
#include "tests/app/AppHome.h"
#include "tests/support/TablePeers.h"

namespace {

using qv::TPhoneBook;

// Runs fn on the modal dialog of type T once it is up (polled, never longer than ten seconds).
template <class T> void WhenModal(std::function<void(T&)> fn) {
  // Call this before the code that opens the dialog: exec() does not return until the dialog
  // closes, and the ticks arrive from its event loop. The timer has no parent, so each way out
  // below has to delete it.
  auto* timer = new QTimer;
  // The count is shared because the lambda is copied into the connection. With a tick each 10 ms,
  // 1000 tries make the ten seconds.
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, fn] {
    if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget()); d && d->isVisible()) {
      // The timer stops before fn runs, because fn may start an event loop of its own, in which a
      // further tick would call it again. It is deleted later, not at once, as this code runs
      // inside the timer's own signal.
      timer->stop();
      timer->deleteLater();
      fn(*d);
    } else if (++*tries > 1000) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no modal dialog came up";
    }
  });
  timer->start(10);
}

class PhoneBookTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(home_.Home()); }
  // The hook is global and the tests' lambdas refer to their local variables, so it must not stay
  // set when a test is over.
  void TearDown() override { qv::SetMessageBoxHook(nullptr); }

  // Adds an entry through New and the editor.
  static void Add(TPhoneBook& book, const QString& name, const QString& number) {
    // The hook plays the user: it gets the editor that AddbuttonClick brings up, fills both fields
    // and accepts.
    book.SetEditorHook([&](qv::TPhoneBookEditor& e) {
      e.Name()->setText(name);
      e.Number()->setText(number);
      e.accept();
    });
    book.AddbuttonClick();
    // The lambda refers to this call's arguments, so it must go before they do. It also means that
    // a test has to set its own editor hook after its last Add.
    book.SetEditorHook(nullptr);
  }
  // Reads the model from the top row down, so the list shows the grid's order as well as its
  // content.
  static QStringList Names(TPhoneBook& book) {
    QStringList out;
    for (int r = 0; r < book.Model()->rowCount(); ++r)
      out << book.Model()->Text(r, "NAME");
    return out;
  }
  apptest::AppHome home_;
};

TEST_F(PhoneBookTest, AnEmptyBookCanOnlyGetNewEntries) {
  TPhoneBook book;
  ASSERT_TRUE(book.OpenTable());
  book.SetPickMode(true);
  // A widget counts as visible only once its window is shown, so without this call the check on
  // Closebutton would pass in any mode.
  book.show();
  EXPECT_FALSE(book.Modifybutton()->isEnabled());
  EXPECT_FALSE(book.Deletebutton()->isEnabled());
  EXPECT_FALSE(book.OKButton()->isEnabled());
  EXPECT_FALSE(book.Closebutton()->isVisible());
  Add(book, "Zed", "123");
  EXPECT_TRUE(book.Modifybutton()->isEnabled());
  EXPECT_TRUE(book.Deletebutton()->isEnabled());
  EXPECT_TRUE(book.OKButton()->isEnabled());
}

TEST_F(PhoneBookTest, NamesSortByTheirBytesAndTwinsStandTogether) {
  TPhoneBook book;
  ASSERT_TRUE(book.OpenTable());
  book.show();
  // Upper-case letters have lower byte values than lower-case ones: "Z" is 0x5A and "a" is 0x61,
  // so Zed stands before adam. The second adam is a record of its own, since the tag allows equal
  // keys.
  for (const char* n : {"adam", "Zed", "mike", "adam", "Bea"})
    Add(book, n, QString("fax of ") + n);
  EXPECT_EQ(Names(book), (QStringList{"Bea", "Zed", "adam", "adam", "mike"}));
  // The grid follows the entry just added.
  EXPECT_EQ(book.Model()->Text(book.PhoneGrid()->currentIndex().row(), "NAME"), "Bea");

  // Delete asks, with No the default, and a No still refreshes the list.
  std::string asked;
  uint32_t flags = 0;
  // This hook stays in force until the next one replaces it, and it writes to asked and flags,
  // which live as long as the test.
  qv::SetMessageBoxHook([&](const std::string& text, const std::string& caption, uint32_t f) {
    asked = text + "|" + caption;
    flags = f;
    return qv::kIdNo;
  });
  {
    qv::TableComponent other; // another program adds an entry meanwhile
    // The argument false asks for shared mode, so the file can be open here and in the book at
    // once. The book learns of Carl when it next refreshes.
    ASSERT_TRUE(qv::OpenPhoneBookTable(other, false));
    ASSERT_EQ(other.Table.Append(), 0);
    other.Table.SetFieldText("NAME", "Carl");
    ASSERT_EQ(other.Table.Post(), 0);
  }
  book.DeleteButtonClick();
  // The question names the row that is current, here Bea, the entry added last. A "\r" parts it
  // from the name.
  EXPECT_EQ(asked, "Delete the current phone book entry?:\rBea|Delete");
  EXPECT_TRUE(flags & qv::kMbDefButton2);
  EXPECT_EQ(Names(book), (QStringList{"Bea", "Carl", "Zed", "adam", "adam", "mike"}));

  qv::SetMessageBoxHook(
      [](const std::string&, const std::string&, uint32_t) { return qv::kIdYes; });
  // Rows are counted from 0 in the refreshed list: Bea 0, Carl 1, Zed 2. Before Carl came in, Zed
  // was row 1.
  book.PhoneGrid()->setCurrentIndex(book.Model()->index(2, 0)); // Zed
  book.DeleteButtonClick();
  EXPECT_EQ(Names(book), (QStringList{"Bea", "Carl", "adam", "adam", "mike"}));
  book.hide();

  // dbfread sees the same entries and the deleted one; index_dump lists the grid's order.
  constexpr const char* kScript = R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp1252')
print(' '.join(r['NAME'] for r in t) + ' | ' + ' '.join(r['NAME'] for r in t.deleted))
)";
  const auto r = qvtest::RunPython(home_.Dir(), kScript, {home_.Home() + "QVPB.DBF"});
  // dbfread goes by record number, not by the index: adam 1, Zed 2, mike 3, adam 4, Bea 5, Carl 6.
  // Deleting has only marked Zed, so the record is still in the file and is listed after the bar.
  EXPECT_EQ(r.out, "adam mike adam Bea Carl | Zed\n");
  const auto dump = qvtest::RunCaptured(
      home_.Dir(), {"index_dump", "-type", "char", home_.Home() + "QVPB.CDX", "NAME"});
  // The number after each name is its record. Equal keys follow in record order, adam 1 before
  // adam 4, and record 2 is missing because the tag leaves deleted records out.
  EXPECT_EQ(dump.out, "Bea 5\nCarl 6\nadam 1\nadam 4\nmike 3\n");
}

TEST_F(PhoneBookTest, AcceptGivesTheEntryAndCancelNothing) {
  {
    TPhoneBook book;
    ASSERT_TRUE(book.OpenTable());
    book.show();
    Add(book, "Anna", "+48 22 123");
    Add(book, "Bernd", "+49 30 987");
  }
  // Starting with text in both strings lets the test tell values left alone from values emptied by
  // a cancelled pick.
  std::string name = "kept", phone = "kept too";
  // The click has to be arranged first, as PickFromPhoneBook does not come back until its dialog
  // is closed.
  WhenModal<TPhoneBook>([](TPhoneBook& book) { book.Cancelbutton()->click(); });
  EXPECT_FALSE(qv::PickFromPhoneBook(nullptr, name, phone));
  EXPECT_EQ(name, "kept");
  EXPECT_EQ(phone, "kept too");
  WhenModal<TPhoneBook>([](TPhoneBook& book) {
    // Row 1 is Bernd. Choosing the second row shows that the pick takes the current row and not
    // simply the first.
    book.PhoneGrid()->setCurrentIndex(book.Model()->index(1, 0));
    book.OKButton()->click();
  });
  EXPECT_TRUE(qv::PickFromPhoneBook(nullptr, name, phone));
  EXPECT_EQ(name, "Bernd");
  EXPECT_EQ(phone, "+49 30 987");
}

TEST_F(PhoneBookTest, EditAndDeleteWithoutAnEntryOnlyBeep) {
  TPhoneBook book;
  ASSERT_TRUE(book.OpenTable());
  bool edited = false;
  book.SetEditorHook([&](qv::TPhoneBookEditor&) { edited = true; });
  book.ModifyButtonClick();
  bool asked = false;
  qv::SetMessageBoxHook([&](const std::string&, const std::string&, uint32_t) {
    asked = true;
    // The answer is Yes, so a question asked by mistake would not be stopped by the hook; asked
    // records that it came up.
    return qv::kIdYes;
  });
  book.DeleteButtonClick();
  EXPECT_FALSE(edited);
  EXPECT_FALSE(asked);
}

TEST_F(PhoneBookTest, KeysAndDoubleClicksOnTheGrid) {
  TPhoneBook book;
  ASSERT_TRUE(book.OpenTable());
  book.show();
  Add(book, "Anna", "1");
  Add(book, "Bernd", "2");
  // A widget has the keyboard focus only while its window is the active one, and both changes may
  // arrive with later events. That is why the test waits before it sends keys.
  QApplication::setActiveWindow(&book);
  book.PhoneGrid()->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return book.PhoneGrid()->hasFocus(); }));
  // Browse mode: Enter edits the row.
  QString edited;
  book.SetEditorHook([&](qv::TPhoneBookEditor& e) {
    edited = e.Name()->text();
    // Rejecting leaves the entry as it was, so the steps after this one still find Anna and Bernd.
    // The hook also serves the double click below.
    e.reject();
  });
  book.PhoneGrid()->setCurrentIndex(book.Model()->index(1, 0));
  QTest::keyClick(book.PhoneGrid(), Qt::Key_Return);
  EXPECT_EQ(edited, "Bernd");
  // The Delete key asks first.
  std::string asked;
  qv::SetMessageBoxHook([&](const std::string& text, const std::string&, uint32_t) {
    asked = text;
    return qv::kIdNo;
  });
  QTest::keyClick(book.PhoneGrid(), Qt::Key_Delete);
  EXPECT_EQ(asked, "Delete the current phone book entry?:\rBernd");
  // A double click on a row edits it too.
  edited.clear();
  // visualRect gives coordinates of the viewport, so the mouse events must go there and not to the
  // grid itself.
  const QRect row0 = book.PhoneGrid()->visualRect(book.Model()->index(0, 0));
  // The view reports a double click only on the cell that was pressed before it, so a single click
  // on the same spot goes first.
  QTest::mouseClick(book.PhoneGrid()->viewport(), Qt::LeftButton, {}, row0.center());
  QTest::mouseDClick(book.PhoneGrid()->viewport(), Qt::LeftButton, {}, row0.center());
  EXPECT_EQ(edited, "Anna");
  // Pick mode: Enter accepts the row.
  book.SetPickMode(true);
  book.PhoneGrid()->setCurrentIndex(book.Model()->index(0, 0));
  QTest::keyClick(book.PhoneGrid(), Qt::Key_Return);
  // The book was opened with show(), so no exec() returns the outcome; result() keeps what accept
  // left behind.
  EXPECT_EQ(book.result(), QDialog::Accepted);
  EXPECT_EQ(book.FSelectedName, "Anna");
  EXPECT_EQ(book.FSelectedPhone, "1");
}

TEST(FaxEditor, APickReplacesOnlyRecipientAndNumber) {
  qv::TFaxEditor editor;
  // Each field gets a text of its own, so a pick that wrote to the wrong one would show up.
  editor.Recipient()->setText("old name");
  editor.FaxNumber()->setText("old number");
  editor.Subject()->setText("subject");
  editor.Notes()->setText("notes");
  editor.Codes()->setText("codes");
  // The picker stands in for the phone book, which is why this test needs no folder and no table.
  editor.SetPicker([](QWidget*, std::string&, std::string&) { return false; }); // cancelled
  editor.AddressButtonClick();
  EXPECT_EQ(editor.Recipient()->text(), "old name");
  editor.SetPicker([](QWidget*, std::string& n, std::string& p) {
    // The letter outside ASCII checks that the picker's UTF-8 bytes reach the field as one
    // character and not as two.
    n = "Zoë";
    p = "+33 1";
    return true;
  });
  editor.AddressButtonClick();
  EXPECT_EQ(editor.Recipient()->text(), "Zoë");
  EXPECT_EQ(editor.FaxNumber()->text(), "+33 1");
  EXPECT_EQ(editor.Subject()->text(), "subject");
  EXPECT_EQ(editor.Notes()->text(), "notes");
  EXPECT_EQ(editor.Codes()->text(), "codes");
  // Typing stops at each field's limit.
  const std::pair<qv::TEnterEdit*, int> limits[] = {{editor.Recipient(), 35},
                                                    {editor.FaxNumber(), 25},
                                                    {editor.Subject(), 50},
                                                    {editor.Notes(), 50},
                                                    {editor.Codes(), 25}};
  for (const auto& [edit, limit] : limits) {
    edit->clear();
    // 70 keys are more than the largest limit, 50, so a field without a limit would end with 70
    // characters. The exact size also catches a limit set too low.
    QTest::keyClicks(edit, QString(70, 'x'));
    EXPECT_EQ(edit->text().size(), limit);
  }
  // Each field is named by its label, as a screen reader reads it.
  const std::pair<qv::TEnterEdit*, const char*> names[] = {{editor.Recipient(), "Recipient"},
                                                           {editor.FaxNumber(), "Recipient Fax#"},
                                                           {editor.Subject(), "Regarding"},
                                                           {editor.Notes(), "Notes"},
                                                           {editor.Codes(), "Codes"}};
  for (const auto& [edit, name] : names)
    EXPECT_EQ(QAccessible::queryAccessibleInterface(edit)->text(QAccessible::Name), name);
  WhenModal<qv::TFaxEditor>([](qv::TFaxEditor& e) { e.CancelButton()->click(); });
  EXPECT_EQ(editor.exec(), QDialog::Rejected);
}

TEST(SmallDialogs, DeleteWhatOpensOnBothAndNotesHaveNoDefault) {
  qv::TDeleteWhat what;
  EXPECT_EQ(what.ItemIndex(), 2);
  EXPECT_EQ(what.windowTitle(), "Delete Fax");
  qv::TEditReceiveNotes notes;
  EXPECT_EQ(notes.Notes()->maxLength(), 60);
  // Enter in a QDialog presses the default button, so neither button may take that part while
  // notes are being typed.
  EXPECT_FALSE(notes.OKButton()->isDefault());
  EXPECT_FALSE(notes.Cancelbutton()->isDefault());
  // The key goes to the dialog itself, where QDialog turns Esc into a reject.
  WhenModal<qv::TEditReceiveNotes>(
      [](qv::TEditReceiveNotes& n) { QTest::keyClick(&n, Qt::Key_Escape); });
  EXPECT_EQ(notes.exec(), QDialog::Rejected); // Esc cancels, as users expect
}

TEST(FormTool, PicturesOfEveryDialog) {
  qvtest::TempDir dir;
  // Each name is both the tool's argument and the name of the picture, so a new dialog is covered
  // only once it is added to this list.
  for (const char* name : {"phonebook", "phonebookeditor", "faxeditor", "deletewhat",
                           "receivenotes", "rebuild", "about", "graphicpanel", "markuplabel"}) {
    SCOPED_TRACE(name);
    const std::string out = dir.File(std::string(name) + ".png");
    const auto r =
        qvtest::RunCaptured(dir, {std::string(QV_TOOLS_DIR) + "/formtool", "shot", name, out});
    EXPECT_EQ(r.status, 0) << r.err;
    // A file that is missing or cannot be read gives a null image of width 0. The width check also
    // turns down a picture that loads but is only a sliver.
    QImage img(QString::fromStdString(out));
    EXPECT_FALSE(img.isNull());
    EXPECT_GT(img.width(), 50);
  }
}

} // namespace
