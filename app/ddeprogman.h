// A client of the program manager's DDE command interface: program groups
// and items made, shown, replaced and deleted by execute transactions, the
// list of groups and one group's contents fetched by requests. Every failure
// is shown in a message box; the conversation opens with the first command
// and ends with the object.
#pragma once

#include <string>

#include "ddeml.h"

class DdeProgMan {
 public:
  DdeProgMan();
  virtual ~DdeProgMan();
  DdeProgMan(const DdeProgMan&) = delete;
  DdeProgMan& operator=(const DdeProgMan&) = delete;

  // Each answers 1 when the transaction succeeded, 0 when it failed or was
  // not sent.
  int CreateGroup(const char* GroupName);
  int CreateGroup(const char* GroupName, const char* GroupPath);
  int ShowGroup(const char* GroupName, int ShowCommand);
  int DeleteGroup(const char* GroupName);
  int ReloadGroup(const char* GroupName);
  int AddItem(const char* CmdLine);
  int AddItem(const char* CmdLine, const char* ItemName);
  int AddItem(const char* CmdLine, const char* ItemName, const char* IconPath);
  int AddItem(const char* CmdLine, const char* ItemName, const char* IconPath, int IconIndex);
  int AddItem(const char* CmdLine, const char* ItemName, const char* IconPath, int IconIndex, int xPos,
              int yPos);
  int AddItem(const char* CmdLine, const char* ItemName, const char* IconPath, int IconIndex, int xPos,
              int yPos, const char* DefDir);
  int AddItem(const char* CmdLine, const char* ItemName, const char* IconPath, int IconIndex, int xPos,
              int yPos, const char* DefDir, const char* HotKey);
  int AddItem(const char* CmdLine, const char* ItemName, const char* IconPath, int IconIndex, int xPos,
              int yPos, const char* DefDir, const char* HotKey, int fMinimize);
  int ReplaceItem(const char* ItemName);
  int DeleteItem(const char* ItemName);
  int ExitProgman(int bSaveGroups);
  // The caller's own command text, sent as it is.
  int FreeForm(const char* Commands);

  // After 1, TempText holds the answer as a NUL-terminated text until the
  // next request: the group names, each ended by CR LF; one group's
  // description; or that group's item names, each ended by CR LF.
  int RequestGroups();
  int RequestGroup(const char* GroupName);
  int RequestItems(const char* GroupName);

  char* TempText = nullptr;
  DWORD InstId = 0;
  HCONV HConv = 0;
  HSZ Service = 0;
  HSZ Topic = 0;
  HSZ TempStringHandle = 0;
  // The text of the last transaction: a command, or the item requested.
  char commands[1024] = {};
  int DdeConnected = 0;
  HDDEDATA hProgData = 0;

 protected:
  virtual void GenErr(int err);
  virtual void DMLErr(int err);

 private:
  int DdeConnect();
  int DdeClientTransaction(unsigned int uType);
  unsigned long DdeGetData(char* pDest, unsigned long cbMax);
  void FreeTemps();
  // Connects when not connected; then puts `text` into `commands` and sends
  // it as an execute.
  int Execute(const std::string& text);
  // False (after saying so) when `text` does not fit `commands`: a command
  // cut short could do something else than the one asked for.
  bool SetCommands(const std::string& text);
  // Replaces TempText by the data of the last request.
  void TakeData();
};

// The text DMLErr shows for a DDEML error code, empty for a code it leaves
// to GenErr(100).
const char* DMLErrText(int err);

HDDEDATA DDECALLBACK(UINT type, UINT fmt, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data, DWORD data1,
                     DWORD data2);
