// A small Dynamic Data Exchange library: the client calls of the DDE
// management library, run in this process against services registered by
// name. Transactions are synchronous calls into the service; a service that
// is not registered, or that refuses the topic, cannot be reached.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

using DWORD = uint32_t;
using UINT = unsigned;
using HSZ = uint32_t;
using HCONV = uint32_t;
using HDDEDATA = uint32_t;
using HCONVCONTEXT = void*;

using PFNCALLBACK = HDDEDATA (*)(UINT type, UINT fmt, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data,
                                 DWORD data1, DWORD data2);

constexpr DWORD APPCMD_CLIENTONLY = 0x10;
constexpr int CP_WINANSI = 1004;
constexpr UINT CF_TEXT = 1;

constexpr UINT XTYP_ERROR = 0x8002;
constexpr UINT XTYP_DISCONNECT = 0x80C2;
constexpr UINT XTYP_EXECUTE = 0x4050;
constexpr UINT XTYP_REQUEST = 0x20B0;

constexpr UINT DMLERR_NO_ERROR = 0;
constexpr UINT DMLERR_ADVACKTIMEOUT = 0x4000;
constexpr UINT DMLERR_BUSY = 0x4001;
constexpr UINT DMLERR_DATAACKTIMEOUT = 0x4002;
constexpr UINT DMLERR_DLL_NOT_INITIALIZED = 0x4003;
constexpr UINT DMLERR_DLL_USAGE = 0x4004;
constexpr UINT DMLERR_EXECACKTIMEOUT = 0x4005;
constexpr UINT DMLERR_INVALIDPARAMETER = 0x4006;
constexpr UINT DMLERR_LOW_MEMORY = 0x4007;
constexpr UINT DMLERR_MEMORY_ERROR = 0x4008;
constexpr UINT DMLERR_NOTPROCESSED = 0x4009;
constexpr UINT DMLERR_NO_CONV_ESTABLISHED = 0x400A;
constexpr UINT DMLERR_POKEACKTIMEOUT = 0x400B;
constexpr UINT DMLERR_POSTMSG_FAILED = 0x400C;
constexpr UINT DMLERR_REENTRANCY = 0x400D;
constexpr UINT DMLERR_SERVER_DIED = 0x400E;
constexpr UINT DMLERR_SYS_ERROR = 0x400F;
constexpr UINT DMLERR_UNADVACKTIMEOUT = 0x4010;

// The client calls.
UINT DdeInitialize(DWORD* idInst, PFNCALLBACK callback, DWORD afCmd, DWORD ulRes);
bool DdeUninitialize(DWORD idInst);
// 0 when it cannot be made. Equal strings (ignoring ASCII case) share one
// handle, counted.
HSZ DdeCreateStringHandle(DWORD idInst, const char* text, int codePage);
bool DdeFreeStringHandle(DWORD idInst, HSZ hsz);
HCONV DdeConnect(DWORD idInst, HSZ service, HSZ topic, HCONVCONTEXT context);
bool DdeDisconnect(HCONV conv);
// The instance's last error, which it then forgets.
UINT DdeGetLastError(DWORD idInst);
HDDEDATA DdeClientTransaction(const void* data, DWORD cbData, HCONV conv, HSZ item, UINT fmt, UINT type,
                              DWORD timeout, DWORD* result);
// Copies at most cbMax bytes of the data from offset cbOff; with a null
// `dest`, answers the size of the data.
DWORD DdeGetData(HDDEDATA data, void* dest, DWORD cbMax, DWORD cbOff);

// One conversation as the service sees it.
class DdeConversation {
 public:
  virtual ~DdeConversation() = default;
  // Both answer a DMLERR_ code, DMLERR_NO_ERROR when done. An execute gets
  // the client's data as it was sent, its NUL included. A service may end
  // the conversation from its side by setting `endConversation`; the client's
  // callback then hears XTYP_DISCONNECT.
  virtual UINT Execute(std::string_view data, bool& endConversation) = 0;
  virtual UINT Request(std::string_view item, std::string& data) = 0;
};

// Makes the conversation for a topic, or null to refuse it.
using DdeService = std::function<std::unique_ptr<DdeConversation>(std::string_view topic)>;

// Puts `service` under `name` (ignoring ASCII case; an empty function takes
// the name away) and answers what was there before, so that a caller can put
// it back.
DdeService DdeRegisterService(const std::string& name, DdeService service);
