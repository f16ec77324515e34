#pragma once
// The receiver's page data and file writing: the received APF file is created with its 64-byte
// header, each page begins with a placeholder page header, the modem's page data is read from
// the port (DLE transparency undone, Class 2's reversed bit order put right) into 4096-byte
// blocks, and at the end of each page its real header and the file header are written, so a
// call cut off after page n leaves a valid file of n pages.
//
// The file is never one that held anything: a name the session layer reserved (an empty file
// it created) or a new one, created exclusively. Pages are raw T.4 streams (no line records).
#include <cstdint>

#include "engine/receiving/FaxReceiver.h"

namespace qv {

// A new file for the call's next document: Page := 1, the header written. The name comes from
// the component (WM_FAXQUERYNAME). False with ErrorCode set when there is no name, the file
// exists with content (-80) or cannot be created or written. Nothing is reported here.
bool CreateReceiveFile(TFaxReceiverRec& r);
// The open page's header with zero length and the session's flags, at the end of the file.
// 0 or the file error (also in ErrorCode).
int WritePagePlaceholder(TFaxReceiverRec& r);
// Reads page data while any waits (at most 10000 bytes a call). True when the page has ended
// (DLE ETX) or storing failed (ErrorCode set and reported); false when the input ran dry, which
// arms TimeoutTimer with ReplyWait.
bool ReadPageData(TFaxReceiverRec& r);
// Counts the open page, writes its header and the file header. 0 or the first failure's code.
int FinishPage(TFaxReceiverRec& r);
// Cuts the open page (placeholder and data) from the file; the next page takes its place.
int DropPage(TFaxReceiverRec& r);
// Closes the received file; its result is ignored. A page still open (no page status came for
// it) is finished first, so that the file holds exactly the pages it counts.
void CloseReceiveFile(TFaxReceiverRec& r);

} // namespace qv
