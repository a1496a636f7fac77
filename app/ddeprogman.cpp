/*
 * Builds bracketed command texts, sends them over one DDEML client conversation with PROGMAN, and
 * turns the answers to requests into plain texts. A command passes from its public method through
 * Execute, SetCommands and DdeClientTransaction; a request takes the last two steps and then
 * TakeData, which copies the data behind hProgData into TempText. The members commands, hProgData
 * and TempText are shared between calls, so a later call overwrites what an earlier one left.
 * Inside the class an unqualified DdeConnect, DdeClientTransaction or DdeGetData is the member,
 * while the :: form is the DDEML function of that name.
 */
#include "ddeprogman.h"

#include <QMessageBox>
#include <QString>
#include <cstring>
#include <string>

namespace {

// A name in the command language's quotation marks. A quotation mark inside
// it is doubled, so that no name can end its command early and add another.
std::string quoted(const char* s) {
  std::string out = "\"";
  // A null name counts as an empty one and gives just the two marks. The name My "old" files
  // becomes "My ""old"" files".
  for (const char* p = s ? s : ""; *p; ++p) {
    if (*p == '"') out += '"';
    out += *p;
  }
  return out + "\"";
}

// A command line, path or directory stands as it is, unless it holds what
// the command language would read as the end of an argument or a command.
std::string bare(const char* s) {
  const std::string v = s ? s : "";
  // The command line /bin/x -a has its space inside and passes unchanged, while /tmp/a,b becomes
  // "/tmp/a,b". An empty value stays bare too; it is tested first because front() and back() need
  // at least one character.
  const bool plain =
      v.find_first_of("\",()[]") == std::string::npos && (v.empty() || (v.front() != ' ' && v.back() != ' '));
  return plain ? v : quoted(s);
}

std::string num(int n) {
  return std::to_string(n);
}

void showBox(QMessageBox::Icon icon, const char* caption, const std::string& text) {
  // No owner: these may come before any window of the program exists.
  QMessageBox box(icon, QString::fromLatin1(caption), QString::fromLocal8Bit(text.c_str()), QMessageBox::Ok);
  // exec() returns only when the box is dismissed, so the method that met the error goes on after
  // the user has seen it.
  box.exec();
}

}  // namespace

// The results are string literals: they stay valid for the whole run and must not be freed.
const char* DMLErrText(int err) {
  switch (err) {
    case 0x4000:
      return "DMLERR_ADVACKTIMEOUT  0x4000  ddeml.h\n"
             "A request for a synchronous advise transaction has timed out.";
    case 0x4001:
      return "DMLERR_BUSY  0x4001  ddeml.h\n"
             "The response to the transaction caused the DDE_FBUSY bit to be set.";
    case 0x4002:
      return "DMLERR_DATAACKTIMEOUT  0x4002  ddeml.h\n"
             "A request for a synchronous data transaction has timed out.";
    case 0x4003:
      return "DMLERR_DLL_NOT_INITIALIZED  0x4003  ddeml.h\n"
             "A DDEML function was called before DdeInitialize, or with an instance identifier that "
             "is not valid.";
    case 0x4004:
      return "DMLERR_DLL_USAGE  0x4004  ddeml.h\n"
             "An application initialized as a monitor tried to perform a DDE transaction, or an "
             "application initialized as client only tried to perform server transactions.";
    case 0x4005:
      return "DMLERR_EXECACKTIMEOUT  0x4005  ddeml.h\n"
             "A request for a synchronous execute transaction has timed out.";
    case 0x4006:
      return "DMLERR_INVALIDPARAMETER  0x4006  ddeml.h\n"
             "A parameter failed to be validated by the DDEML. Some of the possible causes are as follows:\n"
             "* A data handle made for another item name than the transaction needed was used.\n"
             "* A data handle made for another clipboard format than the transaction needed was used.\n"
             "* A client conversation handle was used with a server function, or the reverse.\n"
             "* A data handle or string handle that had been freed was used.\n"
             "* More than one instance of the application used the same object.";
    case 0x4008:
      return "DMLERR_MEMORY_ERROR 0x4008  ddeml.h";
    case 0x4009:
      return "DMLERR_NOTPROCESSED 0x4009  ddeml.h";
    case 0x400A:
      return "DMLERR_NO_CONV_ESTABLISHED 0x400a  ddeml.h";
    case 0x400B:
      return "DMLERR_POKEACKTIMEOUT 0x400b  ddeml.h";
    case 0x400C:
      return "DMLERR_POSTMSG_FAILED 0x400c  ddeml.h";
    case 0x400D:
      return "DMLERR_REENTRANCY 0x400d  ddeml.h";
    case 0x400E:
      return "DMLERR_SERVER_DIED 0x400e  ddeml.h";
    case 0x400F:
      return "DMLERR_SYS_ERROR 0x400f  ddeml.h";
    case 0x4010:
      return "DMLERR_UNADVACKTIMEOUT 0x4010  ddeml.h";
    default:
      return "";
  }
}

// The callback gets no DdeProgMan object and so changes no member. Types other than the two tested
// pass without a box, and every type is answered with 0.
HDDEDATA DDECALLBACK(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA, DWORD, DWORD) {
  if (type == XTYP_ERROR)
    showBox(QMessageBox::Information, "Error", "A critical DDE error has occured.");
  else if (type == XTYP_DISCONNECT)
    showBox(QMessageBox::Information, "Notice", "Disconnected.");
  return 0;
}

DdeProgMan::DdeProgMan() = default;

DdeProgMan::~DdeProgMan() {
  // The order matters: the conversation ends first, then the string handles are freed, and the
  // instance goes last because freeing them still needs InstId. FreeTemps therefore has to run
  // before DdeUninitialize.
  if (HConv != 0) ::DdeDisconnect(HConv);
  FreeTemps();
  if (InstId != 0) {
    ::DdeFreeStringHandle(InstId, Service);
    ::DdeFreeStringHandle(InstId, Topic);
    ::DdeUninitialize(InstId);
  }
}

void DdeProgMan::GenErr(int err) {
  // This text stands for every code without a case, among them the 100 that other methods pass for
  // errors they have no words for.
  const char* text = "Unknown case.";
  switch (err) {
    case 101:
      text = "DDEConnect did not.";
      break;
    case 102:
      text = "Parameter out of bounds";
      break;
    case 103:
      text = "Error while parsing Group data.";
      break;
    default:
      break;
  }
  showBox(QMessageBox::NoIcon, "General Error", text);
}

void DdeProgMan::DMLErr(int err) {
  const char* text = DMLErrText(err);
  if (!*text) {
    GenErr(100);
    return;
  }
  showBox(QMessageBox::NoIcon, "DDEML Error", text);
}

int DdeProgMan::DdeConnect() {
  const UINT init = ::DdeInitialize(&InstId, DDECALLBACK, APPCMD_CLIENTONLY, 0);
  // DdeInitialize returns its error code directly, so it is checked here without DdeGetLastError.
  // These three codes get their DDEML text, any other failure the general one.
  if (init == DMLERR_DLL_USAGE || init == DMLERR_INVALIDPARAMETER || init == DMLERR_SYS_ERROR) {
    DMLErr(static_cast<int>(init));
    return 0;
  }
  if (init != DMLERR_NO_ERROR) {
    GenErr(100);
    return 0;
  }
  // A failed attempt before left its handles; each attempt holds only its
  // own.
  if (Service != 0) ::DdeFreeStringHandle(InstId, Service);
  if (Topic != 0) ::DdeFreeStringHandle(InstId, Topic);
  // Service and topic have the same name but get a handle each, because the destructor and the
  // next attempt free them separately.
  Service = ::DdeCreateStringHandle(InstId, "PROGMAN", CP_WINANSI);
  Topic = ::DdeCreateStringHandle(InstId, "PROGMAN", CP_WINANSI);
  if (Service == 0 || Topic == 0) {
    GenErr(101);
    return 0;
  }
  HConv = ::DdeConnect(InstId, Service, Topic, nullptr);
  const UINT e = ::DdeGetLastError(InstId);
  // The last error, not the value of HConv, decides whether the conversation counts as open. Only
  // this branch sets DdeConnected, so after a failure the next command tries to connect again.
  if (e == DMLERR_NO_ERROR) {
    DdeConnected = 1;
    return 1;
  }
  if (e == DMLERR_DLL_NOT_INITIALIZED || e == DMLERR_INVALIDPARAMETER || e == DMLERR_NO_CONV_ESTABLISHED)
    DMLErr(static_cast<int>(e));
  else
    GenErr(100);
  return 0;
}

// Sends what SetCommands left in commands, as the command itself for an execute or as the item
// name for a request. It does not connect, so the callers must have done that. Any other
// transaction type is refused with 0 before anything is sent.
int DdeProgMan::DdeClientTransaction(unsigned int uType) {
  if (uType == XTYP_EXECUTE) {
    // The length counts the closing NUL, so the receiver gets a terminated string. The call waits
    // up to 1000 ms for the acknowledgement, and a request below up to 5000 ms for its data.
    hProgData = ::DdeClientTransaction(commands, static_cast<DWORD>(std::strlen(commands) + 1), HConv, 0,
                                       CF_TEXT, XTYP_EXECUTE, 1000, nullptr);
  } else if (uType == XTYP_REQUEST) {
    // The handle of the previous request is freed first, so at most one is held; FreeTemps
    // releases the last one.
    if (TempStringHandle != 0) ::DdeFreeStringHandle(InstId, TempStringHandle);
    TempStringHandle = ::DdeCreateStringHandle(InstId, commands, CP_WINANSI);
    hProgData =
        ::DdeClientTransaction(nullptr, 0, HConv, TempStringHandle, CF_TEXT, XTYP_REQUEST, 5000, nullptr);
  } else {
    return 0;
  }
  const UINT e = ::DdeGetLastError(InstId);
  switch (e) {
    case DMLERR_NO_ERROR:
      return 1;
    case DMLERR_EXECACKTIMEOUT:
      // The program manager may end before it acknowledges its own exit.
      if (std::strcmp(commands, "[ExitProgman(0)]") == 0 || std::strcmp(commands, "[ExitProgman(1)]") == 0)
        return 1;
      DMLErr(static_cast<int>(e));
      return 0;
    case DMLERR_ADVACKTIMEOUT:
    case DMLERR_BUSY:
    case DMLERR_DATAACKTIMEOUT:
    case DMLERR_DLL_NOT_INITIALIZED:
    case DMLERR_INVALIDPARAMETER:
    case DMLERR_MEMORY_ERROR:
    case DMLERR_NOTPROCESSED:
    case DMLERR_NO_CONV_ESTABLISHED:
    case DMLERR_POKEACKTIMEOUT:
    case DMLERR_POSTMSG_FAILED:
    case DMLERR_REENTRANCY:
    case DMLERR_SERVER_DIED:
    case DMLERR_UNADVACKTIMEOUT:
      DMLErr(static_cast<int>(e));
      return 0;
    default:
      GenErr(100);
      return 0;
  }
}

// Returns the byte count DDEML reports, or 0 after showing an error. TakeData calls it twice: with
// a null destination to learn the size, then with a buffer to fill.
unsigned long DdeProgMan::DdeGetData(char* pDest, unsigned long cbMax) {
  const DWORD n = ::DdeGetData(hProgData, pDest, static_cast<DWORD>(cbMax), 0);
  const UINT e = ::DdeGetLastError(InstId);
  if (e == DMLERR_NO_ERROR) return n;
  if (e == DMLERR_DLL_NOT_INITIALIZED || e == DMLERR_INVALIDPARAMETER)
    DMLErr(static_cast<int>(e));
  else
    GenErr(100);
  return 0;
}

void DdeProgMan::FreeTemps() {
  delete[] TempText;
  // Cleared after the release, as is the handle below, so that a second call finds nothing left to
  // free.
  TempText = nullptr;
  if (TempStringHandle != 0) {
    ::DdeFreeStringHandle(InstId, TempStringHandle);
    TempStringHandle = 0;
  }
}

bool DdeProgMan::SetCommands(const std::string& text) {
  // The buffer has 1024 bytes and one goes to the NUL, so a text of 1023 characters fits and one
  // of 1024 is refused. A refused text leaves the previous one in commands.
  if (text.size() >= sizeof commands) {
    GenErr(102);
    return false;
  }
  std::memcpy(commands, text.c_str(), text.size() + 1);
  return true;
}

int DdeProgMan::Execute(const std::string& text) {
  // The connection comes first: if it fails, commands is left untouched and the error has already
  // been shown.
  if (DdeConnected == 0 && DdeConnect() == 0) return 0;
  if (!SetCommands(text)) return 0;
  return DdeClientTransaction(XTYP_EXECUTE);
}

int DdeProgMan::CreateGroup(const char* GroupName) {
  // A group named Tools gives [CreateGroup("Tools")]. The name is always quoted, here and in the
  // other group commands, so commas and brackets in it stay part of the name.
  return Execute("[CreateGroup(" + quoted(GroupName) + ")]");
}

int DdeProgMan::CreateGroup(const char* GroupName, const char* GroupPath) {
  return Execute("[CreateGroup(" + quoted(GroupName) + "," + bare(GroupPath) + ")]");
}

int DdeProgMan::ShowGroup(const char* GroupName, int ShowCommand) {
  if (DdeConnected == 0 && DdeConnect() == 0) return 0;
  // Only 1 to 8 are sent; 0 or 9 returns 0 without a command.
  if (ShowCommand < 1 || ShowCommand > 8) return 0;
  return Execute("[ShowGroup(" + quoted(GroupName) + ", " + num(ShowCommand) + ")]");
}

int DdeProgMan::DeleteGroup(const char* GroupName) {
  return Execute("[DeleteGroup(" + quoted(GroupName) + ")]");
}

int DdeProgMan::ReloadGroup(const char* GroupName) {
  return Execute("[Reload(" + quoted(GroupName) + ")]");
}

int DdeProgMan::AddItem(const char* CmdLine) {
  // Arguments are told apart by position, so each longer overload repeats the fields of the
  // shorter one and adds its own at the end. With an item name, /bin/x and X give
  // [AddItem(/bin/x,"X")].
  return Execute("[AddItem(" + bare(CmdLine) + ")]");
}

int DdeProgMan::AddItem(const char* CmdLine, const char* ItemName) {
  return Execute("[AddItem(" + bare(CmdLine) + "," + quoted(ItemName) + ")]");
}

int DdeProgMan::AddItem(const char* CmdLine, const char* ItemName, const char* IconPath) {
  return Execute("[AddItem(" + bare(CmdLine) + "," + quoted(ItemName) + "," + bare(IconPath) + ")]");
}

int DdeProgMan::AddItem(const char* CmdLine, const char* ItemName, const char* IconPath, int IconIndex) {
  return Execute("[AddItem(" + bare(CmdLine) + "," + quoted(ItemName) + "," + bare(IconPath) + "," +
                 num(IconIndex) + ")]");
}

int DdeProgMan::AddItem(const char* CmdLine, const char* ItemName, const char* IconPath, int IconIndex,
                        int xPos, int yPos) {
  return Execute("[AddItem(" + bare(CmdLine) + "," + quoted(ItemName) + "," + bare(IconPath) + "," +
                 num(IconIndex) + "," + num(xPos) + "," + num(yPos) + ")]");
}

int DdeProgMan::AddItem(const char* CmdLine, const char* ItemName, const char* IconPath, int IconIndex,
                        int xPos, int yPos, const char* DefDir) {
  // A null or empty DefDir leaves nothing between its commas, yet the commas stay, so the fields
  // after it in the longer overloads keep their places.
  return Execute("[AddItem(" + bare(CmdLine) + "," + quoted(ItemName) + "," + bare(IconPath) + "," +
                 num(IconIndex) + "," + num(xPos) + "," + num(yPos) + "," + bare(DefDir) + ")]");
}

int DdeProgMan::AddItem(const char* CmdLine, const char* ItemName, const char* IconPath, int IconIndex,
                        int xPos, int yPos, const char* DefDir, const char* HotKey) {
  // HotKey is passed as quoted text, not as a number; a null one is sent as an empty pair of
  // marks.
  return Execute("[AddItem(" + bare(CmdLine) + "," + quoted(ItemName) + "," + bare(IconPath) + "," +
                 num(IconIndex) + "," + num(xPos) + "," + num(yPos) + "," + bare(DefDir) + "," +
                 quoted(HotKey) + ")]");
}

int DdeProgMan::AddItem(const char* CmdLine, const char* ItemName, const char* IconPath, int IconIndex,
                        int xPos, int yPos, const char* DefDir, const char* HotKey, int fMinimize) {
  return Execute("[AddItem(" + bare(CmdLine) + "," + quoted(ItemName) + "," + bare(IconPath) + "," +
                 num(IconIndex) + "," + num(xPos) + "," + num(yPos) + "," + bare(DefDir) + "," +
                 quoted(HotKey) + "," + num(fMinimize) + ")]");
}

int DdeProgMan::ReplaceItem(const char* ItemName) {
  return Execute("[ReplaceItem(" + quoted(ItemName) + ")]");
}

int DdeProgMan::DeleteItem(const char* ItemName) {
  return Execute("[DeleteItem(" + quoted(ItemName) + ")]");
}

int DdeProgMan::ExitProgman(int bSaveGroups) {
  // Any nonzero flag is sent as 1. DdeClientTransaction compares commands with exactly these two
  // texts to accept a timeout as success, so a change of spelling has to be made in both places.
  return Execute(bSaveGroups != 0 ? "[ExitProgman(1)]" : "[ExitProgman(0)]");
}

int DdeProgMan::FreeForm(const char* Commands) {
  // Nothing is quoted or doubled here, so the caller has to write valid command text. A null
  // pointer is sent as an empty text.
  return Execute(Commands ? Commands : "");
}

void DdeProgMan::TakeData() {
  delete[] TempText;
  // A null destination asks for the size alone. After an error n is 0, and TempText becomes an
  // empty string rather than null.
  const unsigned long n = DdeGetData(nullptr, 0);
  // One byte more than the data, so that the text ends in a NUL whatever
  // the data holds.
  TempText = new char[n + 1];
  const unsigned long got = n ? DdeGetData(TempText, n) : 0;
  // The index is held to n, the last byte of the buffer: with n = 5 and 5 bytes copied, the NUL
  // goes to index 5.
  TempText[got < n ? got : n] = '\0';
}

int DdeProgMan::RequestGroups() {
  if (DdeConnected == 0 && DdeConnect() == 0) return 0;
  // The item name Groups asks for the list of all groups. SetCommands has to come first, because
  // DdeClientTransaction makes its string handle from commands.
  if (!SetCommands("Groups") || DdeClientTransaction(XTYP_REQUEST) == 0) return 0;
  TakeData();
  return 1;
}

int DdeProgMan::RequestGroup(const char* GroupName) {
  if (DdeConnected == 0 && DdeConnect() == 0) return 0;
  // The list is fetched first so that only a group it holds is asked for. This replaces TempText,
  // which still holds the list when the name is not found.
  if (RequestGroups() == 0) return 0;
  // The name must be one whole line of the list: a name that only begins
  // or ends another group's name is not that group.
  const std::string name = GroupName ? GroupName : "";
  bool listed = false;
  for (const char* line = TempText; *line && !listed;) {
    const char* end = std::strstr(line, "\r\n");
    // A last piece without CR LF is not compared, since each name in the list ends with one.
    if (!end) break;
    listed = std::string(line, end) == name;
    line = end + 2;
  }
  if (!listed) return 0;
  if (!SetCommands(name) || DdeClientTransaction(XTYP_REQUEST) == 0) return 0;
  TakeData();
  return 1;
}

int DdeProgMan::RequestItems(const char* GroupName) {
  if (DdeConnected == 0 && DdeConnect() == 0) return 0;
  if (RequestGroup(GroupName) == 0) return 0;
  // Past the first line (the group itself), each line's first field is an
  // item's name in quotation marks.
  std::string names;
  // The search stops at the first line feed, so the group's own line is skipped. A description of
  // a single line without one gives an empty list.
  const char* p = std::strchr(TempText, '\n');
  while (p && *p) {
    const char* line = p + 1;
    const char* end = line + std::strcspn(line, "\n");
    // The search is bounded by the line's end, so a line without a quotation mark is skipped
    // instead of borrowing one from the next. The line "Edit",/bin/e adds Edit and CR LF to names.
    const char* open = static_cast<const char*>(std::memchr(line, '"', static_cast<size_t>(end - line)));
    if (open) {
      const char* close =
          static_cast<const char*>(std::memchr(open + 1, '"', static_cast<size_t>(end - open - 1)));
      const char* stop = close ? close : end;
      // Without a closing mark the name runs to the end of the line, and the CR before the line
      // feed is dropped so that it does not become part of the name.
      if (!close && stop > open + 1 && stop[-1] == '\r') --stop;
      names.append(open + 1, stop);
      names += "\r\n";
    }
    // p rests on the line feed that ended this line, and the next round starts one past it; at the
    // closing NUL it becomes null and ends the loop.
    p = *end ? end : nullptr;
  }
  // The old text can go only now, because the pointers in the loop point into it; the names were
  // copied out first.
  delete[] TempText;
  TempText = new char[names.size() + 1];
  std::memcpy(TempText, names.c_str(), names.size() + 1);
  return 1;
}
