// The DDE library and the "PROGMAN" service behind it, on menu directories
// of the test's own, checked by reading the files the service wrote.
#include "progman.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "ddeml.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace {

// Global because the callback is a plain function with no object to record into. Tests clear it
// before the step they watch, since earlier ones may have left entries.
std::vector<UINT> callbacks;

HDDEDATA recordingCallback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA, DWORD, DWORD) {
  callbacks.push_back(type);
  return 0;
}

// One client instance with one conversation with `service`.
class Client {
 public:
  // A failed connection is not fatal here: the error is kept in connectError for the test to
  // judge. It is read at once because reading clears it and later calls may set another.
  explicit Client(const char* service = "PROGMAN", const char* topic = "PROGMAN") {
    EXPECT_EQ(DdeInitialize(&inst, recordingCallback, APPCMD_CLIENTONLY, 0), DMLERR_NO_ERROR);
    hszService = DdeCreateStringHandle(inst, service, CP_WINANSI);
    hszTopic = DdeCreateStringHandle(inst, topic, CP_WINANSI);
    conv = DdeConnect(inst, hszService, hszTopic, nullptr);
    connectError = DdeGetLastError(inst);
  }
  ~Client() { DdeUninitialize(inst); }

  // Sends the text with its terminating NUL, hence size() + 1. The error is fetched once into e,
  // as a second read would find it cleared, and must agree with the result: nonzero exactly when
  // there is no error.
  UINT execute(const std::string& text) {
    const HDDEDATA r = DdeClientTransaction(text.c_str(), static_cast<DWORD>(text.size() + 1), conv, 0,
                                            CF_TEXT, XTYP_EXECUTE, 1000, nullptr);
    const UINT e = DdeGetLastError(inst);
    EXPECT_EQ(r != 0, e == DMLERR_NO_ERROR);
    return e;
  }

  // The answer's text, without the NUL it ends in; "<error N>" on failure.
  std::string request(const char* item) {
    const HSZ hsz = DdeCreateStringHandle(inst, item, CP_WINANSI);
    const HDDEDATA data = DdeClientTransaction(nullptr, 0, conv, hsz, CF_TEXT, XTYP_REQUEST, 5000, nullptr);
    // Freed before the error is read, so a successful free must leave the transaction's error in
    // place.
    DdeFreeStringHandle(inst, hsz);
    if (const UINT e = DdeGetLastError(inst)) return "<error " + std::to_string(e) + ">";
    // With no destination DdeGetData returns the size, NUL included; the second call then copies
    // that many bytes.
    std::string text(DdeGetData(data, nullptr, 0, 0), '\0');
    DdeGetData(data, text.data(), static_cast<DWORD>(text.size()), 0);
    EXPECT_TRUE(!text.empty() && text.back() == '\0');
    if (!text.empty()) text.pop_back();
    return text;
  }

  // Public so that tests can pass these handles straight to the Dde functions.
  DWORD inst = 0;
  HSZ hszService = 0, hszTopic = 0;
  HCONV conv = 0;
  UINT connectError = 0;
};

// A service that keeps what it was sent and answers what it is told to.
struct Fake {
  // Kept apart from the conversation, which the library owns and may destroy, so a test can still
  // look here afterwards.
  std::vector<std::string> received;
  UINT executeAnswer = DMLERR_NO_ERROR;
  // Makes the next Execute ask for the conversation to end, while its own answer is still
  // returned.
  bool endConversation = false;
  // Makes Execute throw std::bad_alloc before it records anything.
  bool exhausted = false;
  // Set and cleared by the conversation's constructor and destructor. It is one flag, so it cannot
  // tell two conversations with the same fake apart.
  bool alive = false;
};

class FakeConversation final : public DdeConversation {
 public:
  explicit FakeConversation(Fake& f) : fake(f) { fake.alive = true; }
  ~FakeConversation() override { fake.alive = false; }
  UINT Execute(std::string_view data, bool& end) override {
    if (fake.exhausted) throw std::bad_alloc();
    // The string_view carries its length, so the NUL at the end of the data is stored as well.
    fake.received.emplace_back(data);
    end = fake.endConversation;
    return fake.executeAnswer;
  }
  UINT Request(std::string_view item, std::string& data) override {
    fake.received.emplace_back(item);
    // Appending the char '\0' puts the NUL into the answer's size, as Client::request expects of
    // text.
    data = "answer to " + std::string(item) + '\0';
    return DMLERR_NO_ERROR;
  }

 private:
  Fake& fake;
};

// Puts a fake under a name for the length of a test.
class FakeService {
 public:
  // Registering returns the service that held the name before, and the destructor puts it back.
  // The lambda keeps this pointer, so the object must stay where it is while registered. Tests
  // declare it ahead of their Client, which is therefore destroyed first, while fake still exists.
  explicit FakeService(const char* name) : name_(name) {
    old_ = DdeRegisterService(name_, [this](std::string_view topic) -> std::unique_ptr<DdeConversation> {
      // Returning null turns the topic down, which the client sees as DMLERR_NO_CONV_ESTABLISHED.
      if (topic != "T") return nullptr;
      return std::make_unique<FakeConversation>(fake);
    });
  }
  ~FakeService() { DdeRegisterService(name_, old_); }
  Fake fake;

 private:
  std::string name_;
  DdeService old_;
};

}  // namespace

TEST(Ddeml, ReachesOnlyRegisteredServicesAndTopics) {
  FakeService service("FAKE");
  EXPECT_EQ(Client("NOBODY", "T").connectError, DMLERR_NO_CONV_ESTABLISHED);
  EXPECT_EQ(Client("FAKE", "other").connectError, DMLERR_NO_CONV_ESTABLISHED);
  // Service and topic names are compared without regard to case.
  Client c("fake", "T");
  EXPECT_EQ(c.connectError, DMLERR_NO_ERROR);
  EXPECT_TRUE(service.fake.alive);
  // The last error is forgotten once read.
  EXPECT_EQ(DdeGetLastError(c.inst), DMLERR_NO_ERROR);
}

TEST(Ddeml, CarriesTheDataWithItsNulAndTheServicesAnswer) {
  FakeService service("FAKE");
  Client c("FAKE", "T");
  EXPECT_EQ(c.execute("[X()]"), DMLERR_NO_ERROR);
  ASSERT_EQ(service.fake.received.size(), 1u);
  // Five characters and the NUL; the explicit length keeps the comparison from stopping before it.
  EXPECT_EQ(service.fake.received[0], std::string("[X()]\0", 6));
  // The service's return value becomes the client's last error unchanged.
  service.fake.executeAnswer = DMLERR_BUSY;
  EXPECT_EQ(c.execute("[Y()]"), DMLERR_BUSY);
  EXPECT_EQ(c.request("Groups"), "answer to Groups");
  // Not text, or no data at all: refused before the service sees it.
  EXPECT_EQ(DdeClientTransaction("x", 2, c.conv, 0, 2, XTYP_EXECUTE, 1000, nullptr), 0u);
  EXPECT_EQ(DdeGetLastError(c.inst), DMLERR_NOTPROCESSED);
  EXPECT_EQ(DdeClientTransaction(nullptr, 0, c.conv, 0, CF_TEXT, XTYP_EXECUTE, 1000, nullptr), 0u);
  EXPECT_EQ(DdeGetLastError(c.inst), DMLERR_INVALIDPARAMETER);
  // "[X()]", "[Y()]" and "Groups"; the two refused calls added nothing.
  EXPECT_EQ(service.fake.received.size(), 3u);
}

TEST(Ddeml, DataIsCopiedWithinItsSizeAndOffset) {
  FakeService service("FAKE");
  Client c("FAKE", "T");
  const HSZ item = DdeCreateStringHandle(c.inst, "abc", CP_WINANSI);
  const HDDEDATA d = DdeClientTransaction(nullptr, 0, c.conv, item, CF_TEXT, XTYP_REQUEST, 5000, nullptr);
  ASSERT_NE(d, 0u);
  EXPECT_EQ(DdeGetData(d, nullptr, 0, 0), 14u);  // "answer to abc" and its NUL
  char buf[8] = "-------";
  // Offset 10 skips "answer to ", leaving exactly 4 bytes. From offset 12 just "c" and the NUL
  // remain, so 2 are copied though 4 were asked for; an offset past the end copies none and sets
  // an error.
  EXPECT_EQ(DdeGetData(d, buf, 4, 10), 4u);
  EXPECT_EQ(std::string(buf, 4), std::string("abc\0", 4));
  EXPECT_EQ(DdeGetData(d, buf, 4, 12), 2u);
  EXPECT_EQ(DdeGetData(d, buf, 4, 99), 0u);
  EXPECT_EQ(DdeGetLastError(c.inst), DMLERR_INVALIDPARAMETER);
}

TEST(Ddeml, TheServiceEndingTheConversationIsHeardOnce) {
  FakeService service("FAKE");
  Client c("FAKE", "T");
  callbacks.clear();
  service.fake.endConversation = true;
  EXPECT_EQ(c.execute("[Bye()]"), DMLERR_NO_ERROR);
  EXPECT_EQ(callbacks, std::vector<UINT>{XTYP_DISCONNECT});
  // The conversation object is already destroyed when execute returns, not later with the client.
  EXPECT_FALSE(service.fake.alive);
  // Nobody answers on that conversation any more.
  EXPECT_EQ(c.execute("[Again()]"), DMLERR_NO_CONV_ESTABLISHED);
  // Still one entry: using the dead conversation reports an error without a second
  // XTYP_DISCONNECT.
  EXPECT_EQ(callbacks.size(), 1u);
}

TEST(Ddeml, ExhaustedMemoryIsACriticalError) {
  FakeService service("FAKE");
  Client c("FAKE", "T");
  callbacks.clear();
  service.fake.exhausted = true;
  // The exception thrown in the service must not pass through the call. It comes out as an error
  // code, and the callback gets XTYP_ERROR as well.
  EXPECT_EQ(c.execute("[X()]"), DMLERR_MEMORY_ERROR);
  EXPECT_EQ(callbacks, std::vector<UINT>{XTYP_ERROR});
}

TEST(Ddeml, HandlesOfOtherInstancesOrNoneAreRefused) {
  DWORD unknown = 12345678;
  // An instance id of 0 asks for a new instance; any other must name a known one, so this made-up
  // number is refused.
  EXPECT_EQ(DdeInitialize(&unknown, recordingCallback, APPCMD_CLIENTONLY, 0), DMLERR_INVALIDPARAMETER);
  EXPECT_EQ(DdeGetLastError(unknown), DMLERR_DLL_NOT_INITIALIZED);
  EXPECT_EQ(DdeCreateStringHandle(unknown, "PROGMAN", CP_WINANSI), 0u);
  FakeService service("FAKE");
  Client a("FAKE", "T"), b("FAKE", "T");
  // A string handle is its instance's: b cannot connect with a's.
  EXPECT_EQ(DdeConnect(b.inst, a.hszService, a.hszTopic, nullptr), 0u);
  EXPECT_EQ(DdeGetLastError(b.inst), DMLERR_INVALIDPARAMETER);
  // Initialising a known instance again keeps it.
  DWORD again = a.inst;
  EXPECT_EQ(DdeInitialize(&again, recordingCallback, APPCMD_CLIENTONLY, 0), DMLERR_NO_ERROR);
  EXPECT_EQ(again, a.inst);
  EXPECT_EQ(a.execute("[X()]"), DMLERR_NO_ERROR);
  // Disconnecting ends the service's conversation object.
  EXPECT_TRUE(DdeDisconnect(a.conv));
  // The handle is dead after the first disconnect, so a second one fails.
  EXPECT_FALSE(DdeDisconnect(a.conv));
}

// ---------------------------------------------------------------- PROGMAN

class ProgMan : public ::testing::Test {
 protected:
  // Each test gets a new fixture and so a new home. The variables have to be set before the test
  // body makes its Client, so that the service works in these directories.
  void SetUp() override {
    setenv("XDG_DATA_HOME", home.file("data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.file("config").c_str(), 1);
    apps = home.file("data/applications");
    dirs = home.file("data/desktop-directories");
    menus = home.file("config/menus/applications-merged");
  }

  // Every file under the home, relative to it.
  std::vector<std::string> allFiles() const {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(home.path()))
      if (!e.is_directory()) files.push_back(fs::relative(e.path(), home.path()).string());
    // Directory iteration has no fixed order, so the list is sorted to be comparable.
    std::sort(files.begin(), files.end());
    return files;
  }

  std::vector<std::string> filesIn(const std::string& dir) const { return listDir(dir); }

  // The value of `key` in the one desktop entry in applications/ whose Name
  // is `name`.
  std::string entryValue(const std::string& name, const std::string& key) const {
    for (const std::string& f : filesIn(apps)) {
      const std::string text = readFile(apps + "/" + f);
      // The newline on both sides makes this match a whole Name line and not, say, GenericName or
      // a longer name. The text is compared as stored, so a name with a backslash must be passed
      // with it doubled.
      if (text.find("\nName=" + name + "\n") == std::string::npos) continue;
      const auto at = text.find("\n" + key + "=");
      if (at == std::string::npos) return "<no " + key + ">";
      // Skips the newline, the key and the equals sign: 6 characters for Exec.
      const auto start = at + key.size() + 2;
      return text.substr(start, text.find('\n', start) - start);
    }
    return "<no entry " + name + ">";
  }

  TempDir home;
  std::string apps, dirs, menus;
};

TEST_F(ProgMan, CreateGroupMakesASubmenuOfTheApplicationsMenu) {
  Client c;
  ASSERT_EQ(c.connectError, DMLERR_NO_ERROR);
  EXPECT_EQ(c.execute("[CreateGroup(\"Vyk For Windows\")]"), DMLERR_NO_ERROR);
  ASSERT_EQ(filesIn(dirs).size(), 1u);
  // The group's id is the file name without its ".directory" ending. The same id names the .menu
  // file, which refers back to the .directory file.
  const std::string id =
      filesIn(dirs)[0].substr(0, filesIn(dirs)[0].size() - std::string(".directory").size());
  // Finding the prefix at position 0 means that the id starts with it: the name in lower case with
  // dashes for spaces, and more after that.
  EXPECT_EQ(id.rfind("vyk4win-vyk-for-windows-", 0), 0u) << id;
  EXPECT_EQ(readFile(dirs + "/" + id + ".directory"),
            "[Desktop Entry]\nType=Directory\nName=Vyk For Windows\nIcon=folder\n");
  const std::string menu = readFile(menus + "/" + id + ".menu");
  EXPECT_NE(menu.find("<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\""), std::string::npos);
  EXPECT_NE(menu.find("<Name>Applications</Name>"), std::string::npos);
  EXPECT_NE(menu.find("<Directory>" + id + ".directory</Directory>"), std::string::npos);
  // A second CreateGroup of the same name (in any case) makes nothing new.
  EXPECT_EQ(c.execute("[CreateGroup(\"VYK FOR WINDOWS\")]"), DMLERR_NO_ERROR);
  EXPECT_EQ(filesIn(dirs).size(), 1u);
  // The first spelling is kept although the second command used capitals.
  EXPECT_EQ(c.request("Groups"), "Vyk For Windows\r\n");
}

TEST_F(ProgMan, TheFirstStartsCommandsMakeTwoEntriesInTheSubmenu) {
  writeFile(home.file("features.txt"), "features\n");
  const std::string program = "/usr/bin/vyk4win";
  Client c;
  EXPECT_EQ(c.execute("[CreateGroup(\"Vyk For Windows\")]"), DMLERR_NO_ERROR);
  EXPECT_EQ(c.execute("[ShowGroup(\"Vyk For Windows\", 1)]"), DMLERR_NO_ERROR);
  // The path is sent without quotation marks here; an argument needs them only for characters that
  // would otherwise be misread.
  EXPECT_EQ(c.execute("[AddItem(" + program + ",\"Vyk For Windows\")]"), DMLERR_NO_ERROR);
  EXPECT_EQ(c.execute("[AddItem(" + home.file("features.txt") + ",\"Features list\")]"), DMLERR_NO_ERROR);

  EXPECT_EQ(entryValue("Vyk For Windows", "Exec"), "/usr/bin/vyk4win");
  EXPECT_EQ(entryValue("Vyk For Windows", "Icon"), "vyk4win");
  EXPECT_EQ(entryValue("Vyk For Windows", "Type"), "Application");
  // A document is opened, not run.
  EXPECT_EQ(entryValue("Features list", "Exec"), "xdg-open " + home.file("features.txt"));
  EXPECT_EQ(filesIn(apps).size(), 2u);

  // The submenu lists both, in the order they were added.
  const std::string menu = readFile(filesIn(menus).empty() ? "" : menus + "/" + filesIn(menus)[0]);
  // Sorted by file name, so this shows only that both are listed; their order is checked in the
  // group's answer below.
  const std::vector<std::string> entries = filesIn(apps);
  std::vector<size_t> at;
  for (const std::string& f : {entries[0], entries[1]})
    at.push_back(menu.find("<Filename>" + f + "</Filename>"));
  EXPECT_NE(at[0], std::string::npos);
  EXPECT_NE(at[1], std::string::npos);

  // 18 characters are the 15 of the name, its two quotation marks and the comma.
  EXPECT_EQ(c.request("Vyk For Windows").substr(0, 18), "\"Vyk For Windows\",");
  const std::string group = c.request("vyk for windows");
  // Each item line holds name, command, working directory and icon. The lower-case request also
  // shows that group names are matched without case.
  EXPECT_NE(group.find("\r\n\"Vyk For Windows\",\"/usr/bin/vyk4win\",\"\",\"vyk4win\"\r\n\"Features list\","),
            std::string::npos)
      << group;

  // Everything the service wrote is in the three menu directories.
  for (const std::string& f : allFiles())
    EXPECT_TRUE(f == "features.txt" || f.rfind("data/applications/", 0) == 0 ||
                f.rfind("data/desktop-directories/", 0) == 0 ||
                f.rfind("config/menus/applications-merged/", 0) == 0)
        << f;

  // The validators are optional: where a tool is not installed its checks are skipped and the test
  // still passes.
  if (std::system("command -v desktop-file-validate >/dev/null") == 0) {
    for (const std::string& f : entries)
      EXPECT_EQ(std::system(("desktop-file-validate '" + apps + "/" + f + "'").c_str()), 0) << f;
    EXPECT_EQ(std::system(("desktop-file-validate '" + dirs + "/" + filesIn(dirs)[0] + "'").c_str()), 0);
  }
  if (std::system("command -v xmllint >/dev/null") == 0) {
    EXPECT_EQ(std::system(("xmllint --noout '" + menus + "/" + filesIn(menus)[0] + "'").c_str()), 0);
  }
}

TEST_F(ProgMan, CommandLinesBecomeExecKeysThatRunTheSameWords) {
  struct Case {
    std::string commandLine;  // as the item command carries it
    std::string exec;         // the Exec key as the file holds it
  };
  // Two layers of escaping meet in the file. Inside quotes an Exec word puts a backslash before a
  // dollar sign, backquote, quotation mark or backslash, and the file format then doubles each
  // backslash. So one real backslash is typed as two and stored as four. A percent sign is doubled
  // so that %f is not taken for a field code, and a semicolon forces quotes around the word.
  const std::vector<Case> cases = {
      {"/opt/vyk/vyk4win", "/opt/vyk/vyk4win"},
      {"vyk4win --help", "vyk4win --help"},
      {"\"/opt/my apps/vyk4win\"", "\"/opt/my apps/vyk4win\""},
      {"\"/opt/$HOME/x\"", "\"/opt/\\\\$HOME/x\""},
      {"\"/opt/a`b`\"", "\"/opt/a\\\\`b\\\\`\""},
      {"\"/opt/back\\\\slash\"", "\"/opt/back\\\\\\\\slash\""},
      {"\"/opt/say \\\"hi\\\"\"", "\"/opt/say \\\\\"hi\\\\\"\""},
      {"/opt/100%/x %f", "/opt/100%%/x %%f"},
      {"/opt/semi;rm", "\"/opt/semi;rm\""},
      {"\"/opt/new\nline\"", "\"/opt/new\\nline\""},
  };
  Client c;
  ASSERT_EQ(c.execute("[CreateGroup(\"G\")]"), DMLERR_NO_ERROR);
  int n = 0;
  for (const Case& k : cases) {
    // Each item needs its own name, as adding a name the group already has would replace the
    // earlier entry.
    const std::string name = "item " + std::to_string(n++);
    std::string quoted = "\"";
    // Inside a quoted argument a quotation mark is written twice, so the command line arrives as
    // the table has it.
    for (char ch : k.commandLine) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    quoted += "\"";
    EXPECT_EQ(c.execute("[AddItem(" + quoted + ",\"" + name + "\")]"), DMLERR_NO_ERROR) << k.commandLine;
    EXPECT_EQ(entryValue(name, "Exec"), k.exec) << k.commandLine;
  }
  if (std::system("command -v desktop-file-validate >/dev/null") == 0) {
    for (const std::string& f : filesIn(apps))
      EXPECT_EQ(std::system(("desktop-file-validate '" + apps + "/" + f + "'").c_str()), 0) << f;
  }
}

TEST_F(ProgMan, NamesNeverLeaveTheMenuDirectoriesNorAddKeysOrCommands) {
  Client c;
  for (const std::string g : {"../../../../etc/evil", "/tmp/abs", "..", "a/b\\c", "x.desktop"}) {
    SCOPED_TRACE(g);
    EXPECT_EQ(c.execute("[CreateGroup(\"" + g + "\")]"), DMLERR_NO_ERROR);
    // Goes into the group created just before, which is the current one for this conversation.
    EXPECT_EQ(c.execute("[AddItem(/bin/true,\"" + g + "\")]"), DMLERR_NO_ERROR);
  }
  // A name with a control character, a quotation mark or no UTF-8 is
  // refused, and
  // a quotation mark cannot end a name early to start another command.
  EXPECT_EQ(c.execute("[CreateGroup(\"new\nline\")]"), DMLERR_NOTPROCESSED);
  EXPECT_EQ(c.execute("[CreateGroup(\"tab\there\")]"), DMLERR_NOTPROCESSED);
  EXPECT_EQ(c.execute("[CreateGroup(\"bad \xff\")]"), DMLERR_NOTPROCESSED);
  // The doubled marks stand for quotation marks inside the argument, so this is one CreateGroup
  // whose name runs from q to x with the DeleteGroup text in it. That name is refused for the
  // marks it holds.
  EXPECT_EQ(c.execute("[CreateGroup(\"q\"\")][DeleteGroup(\"\"x\")]"), DMLERR_NOTPROCESSED);
  EXPECT_EQ(c.execute("[CreateGroup(\"\")]"), DMLERR_NOTPROCESSED);

  for (const std::string& f : allFiles()) {
    // File names start with a fixed prefix and are made from a cleaned form of the name, so
    // neither slashes nor ".." in a name can choose the place.
    EXPECT_TRUE(f.rfind("data/applications/vyk4win-", 0) == 0 ||
                f.rfind("data/desktop-directories/vyk4win-", 0) == 0 ||
                f.rfind("config/menus/applications-merged/vyk4win-", 0) == 0)
        << f;
    EXPECT_EQ(f.find(".."), std::string::npos) << f;
  }
  // The names come back as they were given, sorted: ".." was created third and is listed first.
  EXPECT_EQ(c.request("Groups"), "..\r\n../../../../etc/evil\r\n/tmp/abs\r\na/b\\c\r\nx.desktop\r\n");
  // The backslash is doubled in the entry: still the one name.
  EXPECT_EQ(entryValue("a/b\\\\c", "Exec"), "/bin/true");
}

TEST_F(ProgMan, ItemsAreDeletedReplacedInPlaceAndGroupsDeletedWhole) {
  Client c;
  // Commands in one string run in order, so the items land in the group made at its start.
  ASSERT_EQ(
      c.execute("[CreateGroup(\"G\")][AddItem(/bin/a,\"A\")][AddItem(/bin/b,\"B\")][AddItem(/bin/c,\"C\")]"),
      DMLERR_NO_ERROR);
  // Reads item names from the group's answer. Each CR LF but the last is followed by an item line,
  // so at + 3 skips it and the opening quotation mark; the size check stops at the final CR LF.
  auto itemNames = [&] {
    std::string names;
    const std::string g = c.request("G");
    for (size_t at = g.find("\r\n"); at != std::string::npos && at + 2 < g.size();
         at = g.find("\r\n", at + 2))
      names += g.substr(at + 3, g.find('"', at + 3) - at - 3) + " ";
    return names;
  };
  EXPECT_EQ(itemNames(), "A B C ");
  // Removes the item but remembers its place, which the next AddItem takes: B2 lands between A and
  // C and not at the end.
  EXPECT_EQ(c.execute("[ReplaceItem(\"B\")]"), DMLERR_NO_ERROR);
  EXPECT_EQ(itemNames(), "A C ");
  EXPECT_EQ(c.execute("[AddItem(/bin/b2,\"B2\")]"), DMLERR_NO_ERROR);
  EXPECT_EQ(itemNames(), "A B2 C ");
  EXPECT_EQ(c.execute("[DeleteItem(\"A\")]"), DMLERR_NO_ERROR);
  EXPECT_EQ(c.execute("[DeleteItem(\"A\")]"), DMLERR_NOTPROCESSED);
  // Adding a name the group has replaces that entry.
  EXPECT_EQ(c.execute("[AddItem(/bin/c2,\"c\")]"), DMLERR_NO_ERROR);
  // "c" took the place of "C", so item names too are matched without case, and the new spelling is
  // kept.
  EXPECT_EQ(itemNames(), "B2 c ");
  // The entry files of A, B and the old C are gone, not just their lines in the submenu.
  EXPECT_EQ(filesIn(apps).size(), 2u);
  EXPECT_EQ(entryValue("c", "Exec"), "/bin/c2");

  // Reload puts back what the submenu lost.
  const std::string menuFile = menus + "/" + filesIn(menus)[0];
  // The submenu's own list is wiped, so Reload has to learn the items from elsewhere.
  writeFile(menuFile, "<Menu/>\n");
  EXPECT_EQ(c.execute("[Reload(\"G\")]"), DMLERR_NO_ERROR);
  EXPECT_EQ(itemNames(), "B2 c ");
  EXPECT_EQ(c.execute("[Reload(\"none\")]"), DMLERR_NOTPROCESSED);

  // A second group, so that the counts of 1 below show DeleteGroup leaving the files of others
  // alone.
  ASSERT_EQ(c.execute("[CreateGroup(\"Other\")][AddItem(/bin/o,\"O\")]"), DMLERR_NO_ERROR);
  EXPECT_EQ(c.execute("[DeleteGroup(\"G\")]"), DMLERR_NO_ERROR);
  EXPECT_EQ(c.request("Groups"), "Other\r\n");
  EXPECT_EQ(filesIn(apps).size(), 1u);
  EXPECT_EQ(filesIn(dirs).size(), 1u);
  EXPECT_EQ(filesIn(menus).size(), 1u);
  EXPECT_EQ(c.request("G"), "<error " + std::to_string(DMLERR_NOTPROCESSED) + ">");
  EXPECT_EQ(c.execute("[ShowGroup(\"G\", 1)]"), DMLERR_NOTPROCESSED);
}

TEST_F(ProgMan, CommandsThatCannotBeCarriedOutAreNotProcessed) {
  Client c;
  // Broken syntax, an unknown command, an item without a current group and numbers out of range
  // all get the same error.
  for (const char* bad :
       {"", "CreateGroup(\"x\")", "[CreateGroup(\"x\")", "[CreateGroup(\"x)]", "[Unknown()]",
        "[AddItem(/bin/true,\"no group yet\")]", "[ShowGroup(\"x\", 9)]", "[ExitProgman(2)]"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(c.execute(bad), DMLERR_NOTPROCESSED);
  }
  EXPECT_EQ(c.execute("[CreateGroup(\"x\")]"), DMLERR_NO_ERROR);
  // The group exists now, so the 0 alone is what makes this fail.
  EXPECT_EQ(c.execute("[ShowGroup(\"x\", 0)]"), DMLERR_NOTPROCESSED);
  EXPECT_EQ(c.execute("[AddItem(\"/bin/unbalanced)]"), DMLERR_NOTPROCESSED);
  // Neither failed AddItem may leave an entry file behind.
  EXPECT_EQ(filesIn(apps).size(), 0u);
}

TEST_F(ProgMan, ExitProgmanEndsTheConversationAndKeepsTheMenu) {
  Client c;
  ASSERT_EQ(c.execute("[CreateGroup(\"G\")][AddItem(/bin/true,\"T\")]"), DMLERR_NO_ERROR);
  callbacks.clear();
  // Leaving succeeds and is answered first; the conversation then ends with a single disconnect.
  EXPECT_EQ(c.execute("[ExitProgman(1)]"), DMLERR_NO_ERROR);
  EXPECT_EQ(callbacks, std::vector<UINT>{XTYP_DISCONNECT});
  EXPECT_EQ(c.execute("[ShowGroup(\"G\", 1)]"), DMLERR_NO_CONV_ESTABLISHED);
  // A new conversation finds the group, but no current group any more.
  Client again;
  EXPECT_EQ(again.request("Groups"), "G\r\n");
  // The group lives in files and outlasts the conversation, but the current group belongs to the
  // conversation that chose it, and DeleteItem needs one.
  EXPECT_EQ(again.execute("[DeleteItem(\"T\")]"), DMLERR_NOTPROCESSED);
}

TEST_F(ProgMan, UnreachableWhenTheMenuCannotBeWritten) {
  // A file where the data directory should be: nothing can be made there.
  writeFile(home.file("data"), "");
  // The failure shows at connect time, before a client has sent a command that could be half
  // carried out.
  EXPECT_EQ(Client().connectError, DMLERR_NO_CONV_ESTABLISHED);
  // allFiles leaves directories out, so this speaks of files alone.
  EXPECT_EQ(allFiles(), std::vector<std::string>{"data"});
}

TEST_F(ProgMan, RelativeOrUnsetDirectoriesFallBackToTheHome) {
  const char* oldHome = std::getenv("HOME");
  // Copied, as the pointer from getenv may not survive the setenv below.
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", home.file("h").c_str(), 1);
  // A relative path in an XDG variable is to be ignored, so it must give the same result as an
  // unset one.
  setenv("XDG_DATA_HOME", "relative/data", 1);
  unsetenv("XDG_CONFIG_HOME");
  ProgManDirs d;
  ASSERT_TRUE(progManDirs(d));
  EXPECT_EQ(d.applications, home.file("h/.local/share/applications"));
  EXPECT_EQ(d.directories, home.file("h/.local/share/desktop-directories"));
  EXPECT_EQ(d.menus, home.file("h/.config/menus/applications-merged"));
  setenv("HOME", savedHome.c_str(), 1);
}

// An item whose command line is an installed application's desktop entry
// is that entry, listed in the submenu by its id: nothing is written for
// it, and nothing the service does removes it.
TEST_F(ProgMan, AnInstalledEntryIsListedByItsIdAndNeverCopiedNorRemoved) {
  const char* old = std::getenv("XDG_DATA_DIRS");
  const std::string savedDirs = old ? old : "";
  // Earlier directories win when two hold the same id. The slash at the end of the second checks
  // that paths are still matched when it is there.
  setenv("XDG_DATA_DIRS", (home.file("first") + ":" + home.file("second/")).c_str(), 1);
  for (const char* d : {"first/applications", "second/applications"}) fs::create_directories(home.file(d));
  const std::string app =
      "[Desktop Entry]\nType=Application\nName=Tool\nExec=/opt/tool %F\nIcon=tool\nPath=/srv\n";
  const std::string tool = home.file("second/applications/tool.desktop");
  writeFile(tool, app);
  const std::string shadowed = "[Desktop Entry]\nType=Application\nName=Shadowed\nExec=/opt/s\n";
  // The same id in both directories: the copy in first is the one the menu uses, the one in second
  // is hidden by it.
  writeFile(home.file("first/applications/shadowed.desktop"), shadowed);
  writeFile(home.file("second/applications/shadowed.desktop"), shadowed);
  writeFile(home.file("second/applications/unseen.desktop"), app + "NoDisplay=true\n");
  writeFile(home.file("second/applications/link.desktop"), "[Desktop Entry]\nType=Link\nName=L\nURL=x\n");

  Client c;
  ASSERT_EQ(c.execute("[CreateGroup(\"G\")][AddItem(/bin/a,\"A\")]"), DMLERR_NO_ERROR);
  EXPECT_EQ(c.execute("[AddItem(\"" + tool + "\",\"My Tool\")]"), DMLERR_NO_ERROR);
  // Added twice, listed once; nothing written but A's entry.
  EXPECT_EQ(c.execute("[AddItem(\"" + tool + "\",\"My Tool\")]"), DMLERR_NO_ERROR);
  EXPECT_EQ(filesIn(apps).size(), 1u);
  const std::string menu = readFile(menus + "/" + filesIn(menus)[0]);
  size_t listed = 0;
  for (size_t at = menu.find("<Filename>tool.desktop</Filename>"); at != std::string::npos;
       at = menu.find("<Filename>tool.desktop</Filename>", at + 1))
    ++listed;
  EXPECT_EQ(listed, 2u);  // included, and laid out
  // Cuts off the group's own line. The installed item goes by its entry's Name, "Tool", not the
  // "My Tool" it was added under, and its command is the path of the entry; directory and icon
  // come from Path and Icon.
  EXPECT_EQ(c.request("G").substr(c.request("G").find("\r\n") + 2),
            "\"A\",\"/bin/a\",\"\",\"a\"\r\n\"Tool\",\"" + tool + "\",\"/srv\",\"tool\"\r\n");

  // Not the entry the menu takes for its id, not shown, no application, or
  // the service's own: an item of the service's own, as any document.
  const size_t before = filesIn(apps).size();
  for (const std::string& path :
       {home.file("second/applications/shadowed.desktop"), home.file("second/applications/unseen.desktop"),
        home.file("second/applications/link.desktop"), apps + "/" + filesIn(apps)[0]}) {
    SCOPED_TRACE(path);
    // The last 12 characters keep the names apart, as in "Copy owed.desktop" and "Copy
    // seen.desktop". Equal names would replace one another and spoil the count of 4.
    EXPECT_EQ(c.execute("[AddItem(\"" + path + "\",\"Copy " + path.substr(path.size() - 12) + "\")]"),
              DMLERR_NO_ERROR);
  }
  EXPECT_EQ(filesIn(apps).size(), before + 4);
  // The first one of an id is taken wherever it lies.
  EXPECT_EQ(c.execute("[AddItem(" + home.file("first/applications/shadowed.desktop") + ",\"S\")]"),
            DMLERR_NO_ERROR);
  EXPECT_EQ(filesIn(apps).size(), before + 4);

  // Deleted as an item of its entry's name; the entry itself stays, as it
  // does when the group goes.
  EXPECT_EQ(c.execute("[DeleteItem(\"Tool\")]"), DMLERR_NO_ERROR);
  EXPECT_EQ(readFile(menus + "/" + filesIn(menus)[0]).find("tool.desktop"), std::string::npos);
  EXPECT_EQ(c.execute("[DeleteItem(\"Tool\")]"), DMLERR_NOTPROCESSED);
  // ReplaceItem takes the installed entry off the list, and the service's own item of the same
  // name moves into its place.
  EXPECT_EQ(c.execute("[AddItem(" + tool + ")][ReplaceItem(\"Tool\")][AddItem(/bin/t,\"Tool\")]"),
            DMLERR_NO_ERROR);
  EXPECT_EQ(readFile(menus + "/" + filesIn(menus)[0]).find("tool.desktop"), std::string::npos);
  // Reload must keep the installed entry too, though the service has no entry file of its own for
  // it.
  EXPECT_EQ(c.execute("[AddItem(" + tool + ")][Reload(\"G\")]"), DMLERR_NO_ERROR);
  EXPECT_NE(readFile(menus + "/" + filesIn(menus)[0]).find("<Filename>tool.desktop</Filename>"),
            std::string::npos);
  EXPECT_EQ(c.execute("[DeleteGroup(\"G\")]"), DMLERR_NO_ERROR);
  EXPECT_EQ(readFile(tool), app);
  EXPECT_EQ(readFile(home.file("first/applications/shadowed.desktop")), shadowed);
  EXPECT_TRUE(filesIn(apps).empty());
  setenv("XDG_DATA_DIRS", savedDirs.c_str(), 1);
  // setenv above has just made the variable "", so one that was unset before needs this step as
  // well.
  if (!old) unsetenv("XDG_DATA_DIRS");
}

// Joins commandLineWord and splitCommandLine in a round trip: a word quoted by the first must come
// back from the second as exactly one equal word. The empty word is the edge case, as without
// quotes it would vanish.
TEST(CommandLine, WordsSurviveQuotingWhole) {
  for (const std::string w :
       {"plain", "/with space/x", "quote\"d", "back\\slash", "", "tab\tand\nline", "$x`y`"}) {
    std::vector<std::string> words;
    ASSERT_TRUE(splitCommandLine(commandLineWord(w), words)) << w;
    EXPECT_EQ(words, std::vector<std::string>{w}) << commandLineWord(w);
  }
  std::vector<std::string> words;
  // Runs of spaces separate words without making empty ones, and a quoted part joins the text that
  // touches it, so "b c"d is the one word b cd.
  EXPECT_TRUE(splitCommandLine("  a  \"b c\"d e ", words));
  EXPECT_EQ(words, (std::vector<std::string>{"a", "b cd", "e"}));
  // A quotation mark that is never closed is an error, not a word that runs to the end.
  EXPECT_FALSE(splitCommandLine("\"open", words));
}
