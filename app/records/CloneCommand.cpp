// Clone: a new outgoing fax with copies of the current one's body and cover under new names.
#include <QCoreApplication>
#include <filesystem>
#include <vector>

#include "app/covers/CoverDataFile.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/mainwindow/Beep.h"
#include "app/records/RecordFiles.h"
#include "app/records/RecordSteps.h"
#include "app/settings/AppPaths.h"
#include "app/settings/FileCopy.h"
#include "app/settings/UniqueNames.h"

namespace qv {

namespace {

bool IsFile(const std::string& path) {
  // The error_code overload makes a path that cannot be examined count as no file instead of
  // throwing.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The copies made so far; removed unless the clone is kept.
class NewCopies {
 public:
  // Runs on every way out of CloneAPFFax, so its early returns need no clean-up of their own.
  ~NewCopies() {
    if (!keep_)
      for (const std::string& f : files_)
        RemoveRecordFile(f);
  }
  // A copy of source under a new name with prefix in the SEND folder; "" when it failed.
  std::string Copy(const std::string& source, const std::string& prefix) {
    const std::string name = MakeUniqueSendFaxName(prefix);
    if (name.empty())
      return "";
    // The name is listed before the copy starts, so a copy that breaks off halfway is removed too.
    files_.push_back(name);
    return CopyFileTo(source, name) ? name : "";
  }
  bool CopyTo(const std::string& source, const std::string& dest) {
    files_.push_back(dest);
    return CopyFileTo(source, dest);
  }
  void Keep() { keep_ = true; }

 private:
  std::vector<std::string> files_;
  bool keep_ = false;
};

} // namespace

bool CloneAPFFax(RecordContext& ctx, const std::string& Body, const std::string& Cover,
                 const std::string& Subject, const std::string& Recipient,
                 const std::string& Phone) {
  // The copies come first: a record is added only once every copy is whole.
  NewCopies copies;
  // Each stays empty when its part is not cloned, and the matching field of the new record is then
  // written empty.
  std::string body, cover;
  if (IsFile(Body)) {
    body = copies.Copy(Body, "FAX");
    if (body.empty()) {
      ShowCommandError("Unable to copy the fax file " + Body + " - the fax was not cloned");
      return false;
    }
  }
  // A missing cover file and a cover without its data file both end in an empty coverData, which
  // skips the whole cover block.
  const std::string coverData = IsFile(Cover) ? FindCoverDataFile(Cover) : "";
  if (!coverData.empty()) {
    cover = copies.Copy(Cover, "COV");
    // The data file's new name is derived from the new cover's name, so the copied pair belongs
    // together just as the original pair does.
    if (cover.empty() || !copies.CopyTo(coverData, CoverDataFileName(cover))) {
      ShowCommandError("Unable to copy the cover sheet " + Cover + " - the fax was not cloned");
      return false;
    }
  }
  DbfTable& t = ctx.Out.Table;
  // From here on a failure returns with copies still unkept, so the files made above disappear
  // along with the record.
  if (t.Append() != 0) {
    ShowCommandError(t.LastErrorText());
    return false;
  }
  QCoreApplication::processEvents();
  t.SetFieldText("FAXDOC", body.empty() ? "" : BaseName(body));
  t.SetFieldText("FAXCOVER", cover.empty() ? "" : BaseName(cover));
  t.SetFieldText("RECIPIENT", Recipient);
  // "Offer" becomes "[clone]Offer"; cloning that clone puts a second "[clone]" in front.
  t.SetFieldText("SUBJECT", "[clone]" + Subject);
  t.SetFieldText("PHONE", Phone);
  if (t.Post() != 0) {
    t.Cancel();
    ShowCommandError(t.LastErrorText());
    return false;
  }
  // Only a posted record names the copies, so this must stay after the post. Moved earlier, a
  // failed post would leave files in the send folder that no record refers to.
  copies.Keep();
  Tell(ctx.SetButtons);
  Tell(ctx.ReopenOutgoing);
  return true;
}

void CloneRecord(RecordContext& ctx) {
  DbfTable& t = ctx.Out.Table;
  if (!HasRecords(ctx.Out)) {
    Beep();
    return;
  }
  // The subject is held in a local because it is needed twice: in the question, and for the new
  // record after Append has moved the table off this one.
  const std::string subject = t.FieldText("SUBJECT");
  if (!AskYesNoDefaultNo("Clone the current fax?\r\n(subject: " + Quoted(subject) + ")", "Delete"))
    return;
  const std::string doc = t.FieldText("FAXDOC");
  const std::string cover = t.FieldText("FAXCOVER");
  // With neither a body nor a cover named there is nothing to copy, so no record is added.
  if (doc.empty() && cover.empty())
    return;
  CloneAPFFax(ctx, RecordFilePath(GetSendDir(), doc), RecordFilePath(GetSendDir(), cover), subject,
              t.FieldText("RECIPIENT"), t.FieldText("PHONE"));
}

} // namespace qv
