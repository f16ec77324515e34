/*
 * Takes a fax through one cover sheet edit: the editor is filled, the cover rendered, the record
 * written and the cover data file written last. Rendering comes before the record because the
 * record stores the name of the file that rendering produced, and the data file is written for
 * that same cover. The table can move to another record while the editor or the renderer runs, so
 * an existing fax is remembered by its number and two file names and looked up again after both. A
 * failed rendering or write is shown in a message box and ends the command with false.
 */
#include "app/covers/CoverSheetCommand.h"

#include <QDate>
#include <QLocale>
#include <QTime>
#include <exception>

#include "app/controls/EnterEdit.h"
#include "app/covers/CoverDataFile.h"
#include "app/covers/CoverRender.h"
#include "app/covers/CoverSheetEditor.h"
#include "app/covers/CoverTemplateFiles.h"
#include "app/dialogs/FormPlacement.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/settings/AppPaths.h"
#include "app/settings/FaxSettings.h"
#include "platform/FileIo.h"

namespace qv {

namespace {

// Empty unless SetCoverEditorRunner was called; RunCoverSheetCommand then falls back to the
// editor's exec().
CoverEditorRunner gRunner;

void ShowFailure(const std::string& text) {
  ShowMessageBox(text, "Quorvelle", kMbOk | kMbIconError);
}

// The fax the command started on, as it was then.
struct StartedOn {
  uint32_t record = 0;
  std::string body, cover;
};

// Moves the table to the remembered record as a side effect, and the edit in WriteRecord relies on
// that position. The number alone does not prove it is the same fax, so the body and cover names
// must match too: a fax that was given another cover in the meantime counts as gone.
bool IsStillThere(DbfTable& t, const StartedOn& fax) {
  return t.GotoRecord(fax.record) == 0 && !t.IsDeleted() && t.FieldText("FAXDOC") == fax.body &&
         t.FieldText("FAXCOVER") == fax.cover;
}

const char* const kFaxGone = "The fax is no longer in the list of outgoing faxes; its cover "
                             "sheet was not saved";

// Fills the editor from the record and its cover data file. The cover is re-rendered into its
// own file, kept inside SEND whatever the record holds.
void LoadCoverData(TCreateEditQuickFax& editor, const DbfTable& t, std::string& outName) {
  CoverDataFile data; // the default template, no flags, no message
  const std::string cover = BaseName(t.FieldText("FAXCOVER"));
  // Without a cover name outName stays empty, which later makes the renderer pick a new file, and
  // the editor gets the defaults of data.
  if (!cover.empty()) {
    outName = FindTableFile(GetSendDir(), cover);
    ReadCoverData(outName, data);
  }
  editor.SetFlags(FlagsFromText(data.Flags));
  editor.SetMessageLines(data.MessageLines);
  editor.FTemplateName = data.TemplateName;
  editor.Recipient()->setText(QString::fromStdString(t.FieldText("RECIPIENT")));
  editor.RecipientFax()->setText(QString::fromStdString(t.FieldText("PHONE")));
  editor.Regarding()->setText(QString::fromStdString(t.FieldText("SUBJECT")));
  editor.Notes()->setText(QString::fromStdString(t.FieldText("NOTES")));
  editor.Codes()->setText(QString::fromStdString(t.FieldText("CODES")));
}

int16_t WriteFields(DbfTable& t, const TCreateEditQuickFax& editor, const std::string& cover) {
  const std::pair<const char*, QString> fields[] = {
      {"RECIPIENT", editor.Recipient()->text()}, {"SUBJECT", editor.Regarding()->text()},
      {"PHONE", editor.RecipientFax()->text()},  {"NOTES", editor.Notes()->text()},
      {"CODES", editor.Codes()->text()},         {"FAXCOVER", QString::fromStdString(cover)}};
  for (const auto& [name, value] : fields) {
    // The first field that fails ends the loop before Post, and WriteRecord then cancels the whole
    // change.
    if (const int16_t rc = t.SetFieldText(name, value.toStdString()); rc != 0)
      return rc;
  }
  return t.Post();
}

// Appends the new fax or goes back to the one edited, and writes it; 0 or the table's error.
int16_t WriteRecord(DbfTable& t, bool NewFax, const TCreateEditQuickFax& editor,
                    const std::string& cover) {
  // Edit works on the current record, so for an existing fax IsStillThere must have succeeded just
  // before.
  const int16_t rc = NewFax ? t.Append() : t.Edit();
  if (rc != 0)
    return rc;
  const int16_t written = WriteFields(t, editor, cover);
  if (written != 0)
    t.Cancel();
  return written;
}

} // namespace

void SetCoverEditorRunner(CoverEditorRunner runner) {
  gRunner = std::move(runner);
}

TCoverData CoverDataOf(const TCreateEditQuickFax& editor) {
  const QLocale locale = QLocale::system();
  TCoverData data;
  data.Strings[cdDate] = locale.toString(QDate::currentDate(), QLocale::LongFormat).toStdString();
  data.Strings[cdTime] = locale.toString(QTime::currentTime(), QLocale::LongFormat).toStdString();
  data.Strings[cdSubject] = editor.Regarding()->text().toStdString();
  data.Strings[cdRecipient] = editor.Recipient()->text().toStdString();
  data.Strings[cdRecipientFax] = editor.RecipientFax()->text().toStdString();
  data.Strings[cdSenderName] = Settings.UserName;
  data.Strings[cdSenderCompany] = Settings.UserCompany;
  data.Strings[cdSenderFax] = Settings.UserFax;
  data.Strings[cdSenderVoice] = Settings.UserVoice;
  data.Flags = editor.Flags();
  return data;
}

bool RunCoverSheetCommand(TableComponent& faxTable, bool NewFax, uint32_t& written) {
  DbfTable& t = faxTable.Table;
  TCreateEditQuickFax editor(MainScreenWidget());
  CentreForm(editor);
  editor.FTemplateName = kDefaultCoverTemplate;
  StartedOn fax;
  std::string outName;
  if (!NewFax) {
    if (!t.HasRecord())
      return false;
    fax = {t.CurrentRecordNumber(), t.FieldText("FAXDOC"), t.FieldText("FAXCOVER")};
    LoadCoverData(editor, t, outName);
  }
  const int result = gRunner ? gRunner(editor) : editor.exec();
  if (result != QDialog::Accepted)
    return false;

  // Nothing is rendered for a fax that went away while the editor was open.
  if (!NewFax && !IsStillThere(t, fax)) {
    ShowFailure(kFaxGone);
    return false;
  }
  const std::string templatePath = FindCoverTemplate(editor.FTemplateName);
  const TCoverData data = CoverDataOf(editor);
  // Read once, so that the message drawn on the cover and the one kept in the data file are the
  // same.
  const std::vector<std::string> lines = editor.MessageLines();
  std::string cover;
  try {
    // An empty outName asks for a new cover file; either way cover receives the name of the file
    // written. The table has not been changed yet, so an exception needs no undoing there.
    RenderCoverSheet(outName, templatePath, data, cover, JoinMessage(lines));
  } catch (const std::exception& e) {
    ShowFailure(e.what());
    return false;
  }
  // A cover made for this command alone goes again when its record cannot be written.
  const bool newCover = outName.empty();
  // When an existing cover was rendered again, its file stays, because the record still names it.
  auto dropCover = [&] {
    if (newCover)
      RemoveFile(cover);
  };
  if (!NewFax && !IsStillThere(t, fax)) { // the rendering let other work run
    dropCover();
    ShowFailure(kFaxGone);
    return false;
  }
  // The record gets the bare file name, COV00007.APF for a cover in SEND, and LoadCoverData looks
  // it up in SEND again.
  if (const int16_t rc = WriteRecord(t, NewFax, editor, BaseName(cover)); rc != 0) {
    dropCover();
    ShowFailure(t.LastErrorText().empty() ? "The fax could not be saved" : t.LastErrorText());
    return false;
  }
  // Read after the write, since a new fax has no record number before it is appended.
  written = t.CurrentRecordNumber();

  CoverDataFile file;
  file.TemplateName = BaseName(editor.FTemplateName);
  file.Flags = FlagsText(editor.Flags());
  file.MessageLines = lines;
  if (WriteCoverData(cover, file) != 0) {
    ShowFailure("The cover sheet's data could not be saved to " + CoverDataFileName(cover));
    return false;
  }
  return true;
}

} // namespace qv
