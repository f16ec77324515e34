#pragma once
// Inside the sender: the state handlers of each part (the common states, Class 1, Class 2 and
// 2.0, page output) and the helpers they share. Every handler runs inside SenderStep under the
// session's lock; `line` says that the step carries a complete reply line in Reply.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/modem/FaxModem.h"
#include "engine/sending/FaxSender.h"
#include "engine/session/FaxSessionRec.h"
#include "engine/session/SessionSteps.h"

namespace qv {

// The one place a state changes (it logs the change in the port's dispatch log).
void SetState(TFaxSenderRec& r, TSendFaxState next);

bool IsClass20(TFaxSenderRec& r);

// Reports code with SetSessionError and goes to sndAbort.
void Fail(TFaxSenderRec& r, int code);
void ArmOutFree(TFaxSenderRec& r, int level);
void ArmOutUsed(TFaxSenderRec& r, int level);
void FlowOff(TFaxSenderRec& r);
void FlowOn(TFaxSenderRec& r);
// Reply lines, whole lines only.
bool Got(TFaxSenderRec& r, std::string_view word);     // a line that is exactly word
bool GotWord(TFaxSenderRec& r, std::string_view word); // a line that begins with word
// The busy handling of states 11 and 19.
void HandleBusy(TFaxSenderRec& r);
// The dial's failure results (busy or no answer, voice, no dial tone, no carrier): handled,
// true; any other line, false.
bool HandleDialFailure(TFaxSenderRec& r);
// Hangs the modem up without awaiting a reply (about 4 s with the carrier on).
void SenderHangup(TFaxSenderRec& r);

// Class 1 (SenderClass1.cpp).
void StateClass1Set(TFaxSenderRec& r, bool line);
void StateClass1Answer(TFaxSenderRec& r, bool line);
void StateSendTSI(TFaxSenderRec& r, bool line);
void StateSendDCS(TFaxSenderRec& r, bool line);
void StateDCSDone(TFaxSenderRec& r, bool line);
void StateSendTCF(TFaxSenderRec& r, bool line);
void StateTCFDone(TFaxSenderRec& r, bool line);
void StateTrainResult(TFaxSenderRec& r, bool line);
void StatePageConnect(TFaxSenderRec& r, bool line);
void StatePageSent(TFaxSenderRec& r, bool line);
void StatePostPageCmd(TFaxSenderRec& r);
void StateSendPostPage(TFaxSenderRec& r, bool line);
void StatePostPageSent(TFaxSenderRec& r, bool line);
void StatePostPageReply(TFaxSenderRec& r, bool line);
void StateSendDCN(TFaxSenderRec& r, bool line);
void StateDCNSent(TFaxSenderRec& r, bool line);
void StateHungUp(TFaxSenderRec& r, bool line);

// Class 2 and 2.0 (SenderClass2.cpp).
void StateClass2Set(TFaxSenderRec& r, bool line);
void StateLocalIdSet(TFaxSenderRec& r, bool line);
void StateFlowSet(TFaxSenderRec& r, bool line);
void StateSendParams(TFaxSenderRec& r, bool line);
void StateParamsSet(TFaxSenderRec& r, bool line);
void StateClass2Answer(TFaxSenderRec& r, bool line);
void StateClass2Params(TFaxSenderRec& r, bool line);
void StateWaitXon(TFaxSenderRec& r, uint32_t trigger);
void StateWaitOutRoom(TFaxSenderRec& r, uint32_t trigger);
void StateClass2PageEnd(TFaxSenderRec& r);
void StateClass2SendEnd(TFaxSenderRec& r, bool line);
void StateClass2PageStatus(TFaxSenderRec& r, bool line);
void StateClass2Retry(TFaxSenderRec& r, bool line);
void StateClass2NextPage(TFaxSenderRec& r);
void StateClass20PageStatus(TFaxSenderRec& r, bool line);

// Page output (SenderPageOutput.cpp).
int OpenApfFile(TFaxSenderRec& r, std::string_view name);
void CloseApfFile(TFaxSenderRec& r);
int OpenCoverFile(TFaxSenderRec& r);
void CloseCoverText(TFaxSenderRec& r);
int AdvancePage(TFaxSenderRec& r);
bool MorePagesToSend(TFaxSenderRec& r);
// Reads the current page's header into PageHeader (the file stands at it) and takes its flags.
int ReadPageHeader(TFaxSenderRec& r);
// Positions the page being sent again at its start (a page the receiver asked for again).
int RepositionCurrentPage(TFaxSenderRec& r);
bool CoverIsApfName(TFaxSenderRec& r);
void StateSendHeader(TFaxSenderRec& r);
void StateWaitHeaderRoom(TFaxSenderRec& r, uint32_t trigger);
void StateOpenCover(TFaxSenderRec& r);
void StateSendTextCover(TFaxSenderRec& r, uint32_t trigger);
void StateStartPageData(TFaxSenderRec& r);
void StateSendPageData(TFaxSenderRec& r, uint32_t trigger);
void StateWaitOutEmpty(TFaxSenderRec& r, uint32_t trigger);

// Output helpers (also for the tests of the line format).
int SendEscaped(TFaxSenderRec& r, const uint8_t* data, std::size_t len);
int SendRasterRow(TFaxSenderRec& r, const uint8_t* data, std::size_t len);
void SendBlankLines(TFaxSenderRec& r, int n);
int ReadRowBlock(TFaxSenderRec& r);
// The fill squeezed out of page data (FillSqueezer), and the last bits padded to a byte.
void Squeeze(FillSqueezer& q, const uint8_t* data, std::size_t len, std::vector<uint8_t>& out);
void SqueezeEnd(FillSqueezer& q, std::vector<uint8_t>& out);

} // namespace qv
