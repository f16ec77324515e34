#pragma once
// The fax receiver: the engine half of the receive component. Started by the session layer, it
// sets the modem to answer, waits for rings, answers, negotiates a Class 1 call (our own T.30
// over the modem's frames and modulations) or a Class 2 / 2.0 call (the modem runs T.30), stores
// every page in a new APF file, hangs up, and waits for the next call.
//
// Using it
//   TFaxReceiverRec* rec = nullptr;
//   CreateReceiver(rec, "", 0, &channel);              // once, with the component
//   rec->Modem->AnswerOnRing = 2;
//   AssignSessionPort(*rec, port.Handle());
//   RunSession(*rec, ReceiverSessionInit, ReceiverStep); // the component answers
//   ...                                                 // WM_FAXQUERYNAME (StoreFileName) and
//   CancelSession(*rec);                                // WM_FAXQUERYACCEPT
//   FreeReceiver(rec);
//
// The steps run on the port's dispatcher thread under the session's lock; every wait is a port
// trigger (a reply, page data, a time limit), so no step blocks except the fixed pauses between
// commands and the hang-up (about 4 s).
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/session/FaxEngineRec.h"
#include "engine/session/FaxSessionRec.h"
#include "engine/t30/FrameReader.h"

namespace qv {

// What the next page starts.
enum TReceiveDocState : uint8_t {
  rdsOther,         // a "+FET" digit none of 0 to 3
  rdsInterrupt,     // "+FET" digit 3
  rdsMorePages,     // "+FET" 0; after the file of a call is created; a Class 1 page with MPS
  rdsNewDocument,   // the start of a call, "+FET" 1: the next page opens a new file
  rdsEndOfDocument, // "+FET" 2: the document is complete
};

enum TReceiveFaxState : uint8_t {
  rcvNone,
  rcvInit,
  rcvClass1Set,
  rcvClass2Set,
  rcvCapsSet,
  rcvFlowSet,
  rcvUnused6,
  rcvSetupDone,
  rcvWaitRing,
  rcvAnswer,
  rcvSendCSI,
  rcvSendDIS,
  rcvGetDCS,
  rcvRetryCommand,
  rcvRetryIds,
  rcvTrainConnect,
  rcvCheckTCF,
  rcvUnused17,
  rcvSendFTT,
  rcvTrainOk,
  rcvSendCFR,
  rcvPageConnect,
  rcvClass2Answer,
  rcvClass2Params,
  rcvClass2PageConnect,
  rcvStartPage,
  rcvPageData,
  rcvPageCarrierLost,
  rcvGetPostPage,
  rcvEndPage,
  rcvSendMCF,
  rcvGetDCN,
  rcvHungUp,
  rcvClass2PageStatus,
  rcvClass2Hangup,
  rcvCallDone,
  rcvAbort,
  rcvIdle,
};

// Coded data of one page beyond this ends the call with an error rather than filling the disk.
constexpr int32_t kMaxReceivedPageBytes = 8 * 1024 * 1024;

struct TFaxReceiverRec : FaxEngineRec {
  bool OneFax = false;         // end the session after one call
  bool ConstantStatus = false; // keep the status display open between calls
  bool StatusShown = false;    // the first status of a display period has been posted
  uint8_t PrevDataByte = 255;  // page data: the byte before, for DLE pairs across reads
  TReceiveDocState DocState = rdsNewDocument;
  TReceiveFaxState State = rcvInit;

  // The step's own working state.
  bool LineHandled = false;  // the line in Reply went to its state: the next read starts afresh
  bool Accepted = false;     // the component took this call (a further document is not asked)
  bool EndOfMessage = false; // Class 1: the last post-page message was EOM (another document)
  bool PageOpen = false;     // a page's placeholder is written and the page not yet finished
  int64_t PageHeaderPos = 0; // where the open page's header stands in the file
  bool TcfDle = false;       // training check: the last byte was a DLE
  FrameReader Hdlc;          // Class 1: the HDLC frame arriving after CONNECT
};

// 0, or -8 when memory runs out (nothing left allocated).
int CreateReceiver(TFaxReceiverRec*& rec, std::string_view stationId, uint16_t port,
                   FaxWindow window);
void FreeReceiver(TFaxReceiverRec*& rec);

// The session's initialisation and step procedure (FaxSession.h's RunSession).
void ReceiverSessionInit(FaxEngineRec& rec);
void ReceiverStep(FaxWindow window, uint32_t msg, uint32_t trigger, int32_t lParam);

// The name of a state, for logs and test messages.
const char* ReceiveStateName(TReceiveFaxState state);

} // namespace qv
