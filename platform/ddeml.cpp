// The DDE client calls, in one process and on one thread: an instance keeps
// its string and data handles and its last error; a conversation is an
// object of the service it reached.
#include "ddeml.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

#include "progman.h"

namespace {

std::string folded(std::string_view s) {
  std::string f(s);
  for (char& c : f)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return f;
}

struct StringHandle {
  std::string text;
  int refs = 0;
};

struct Instance {
  PFNCALLBACK callback = nullptr;
  UINT lastError = DMLERR_NO_ERROR;
  std::map<HSZ, StringHandle> strings;
  std::map<HDDEDATA, std::string> data;
  // A transaction is under way: the callback must not start another.
  bool busy = false;
};

struct Conversation {
  DWORD inst = 0;
  std::unique_ptr<DdeConversation> server;  // null once the service ended it
};

// Handles of every kind are numbered from one counter, so that a handle of
// one kind is never mistaken for another.
uint32_t nextHandle = 0;
std::map<DWORD, Instance> instances;
std::map<HCONV, Conversation> conversations;

std::map<std::string, DdeService>& services() {
  // The desktop's program manager is always there, as it was on the
  // platform this library stands in for.
  static std::map<std::string, DdeService> s{{folded("PROGMAN"), ProgManService()}};
  return s;
}

uint32_t newHandle() {
  do ++nextHandle;
  while (nextHandle == 0);
  return nextHandle;
}

Instance* findInstance(DWORD id) {
  auto it = instances.find(id);
  return it == instances.end() ? nullptr : &it->second;
}

const std::string* stringOf(Instance& in, HSZ hsz) {
  auto it = in.strings.find(hsz);
  return it == in.strings.end() ? nullptr : &it->second.text;
}

UINT fail(Instance& in, UINT error) {
  in.lastError = error;
  return error;
}

}  // namespace

DdeService DdeRegisterService(const std::string& name, DdeService service) {
  auto& s = services();
  const std::string key = folded(name);
  DdeService old;
  if (auto it = s.find(key); it != s.end()) {
    old = std::move(it->second);
    s.erase(it);
  }
  if (service) s.emplace(key, std::move(service));
  return old;
}

UINT DdeInitialize(DWORD* idInst, PFNCALLBACK callback, DWORD /*afCmd*/, DWORD ulRes) {
  if (!idInst || !callback || ulRes != 0) return DMLERR_INVALIDPARAMETER;
  if (*idInst != 0) {
    // Initialising a known instance again only renews its callback.
    Instance* in = findInstance(*idInst);
    if (!in) return DMLERR_INVALIDPARAMETER;
    in->callback = callback;
    return DMLERR_NO_ERROR;
  }
  const DWORD id = newHandle();
  instances[id].callback = callback;
  *idInst = id;
  return DMLERR_NO_ERROR;
}

bool DdeUninitialize(DWORD idInst) {
  if (!findInstance(idInst)) return false;
  for (auto it = conversations.begin(); it != conversations.end();)
    it = it->second.inst == idInst ? conversations.erase(it) : std::next(it);
  instances.erase(idInst);
  return true;
}

HSZ DdeCreateStringHandle(DWORD idInst, const char* text, int /*codePage*/) {
  Instance* in = findInstance(idInst);
  if (!in) return 0;
  if (!text) {
    fail(*in, DMLERR_INVALIDPARAMETER);
    return 0;
  }
  const std::string key = folded(text);
  for (auto& [h, s] : in->strings) {
    if (folded(s.text) == key) {
      ++s.refs;
      return h;
    }
  }
  const HSZ h = newHandle();
  in->strings[h] = {text, 1};
  return h;
}

bool DdeFreeStringHandle(DWORD idInst, HSZ hsz) {
  Instance* in = findInstance(idInst);
  if (!in) return false;
  auto it = in->strings.find(hsz);
  if (it == in->strings.end()) return false;
  if (--it->second.refs == 0) in->strings.erase(it);
  return true;
}

HCONV DdeConnect(DWORD idInst, HSZ service, HSZ topic, HCONVCONTEXT /*context*/) {
  Instance* in = findInstance(idInst);
  if (!in) return 0;
  const std::string* serviceName = stringOf(*in, service);
  const std::string* topicName = stringOf(*in, topic);
  if (!serviceName || !topicName) {
    fail(*in, DMLERR_INVALIDPARAMETER);
    return 0;
  }
  auto it = services().find(folded(*serviceName));
  if (it == services().end()) {
    fail(*in, DMLERR_NO_CONV_ESTABLISHED);
    return 0;
  }
  std::unique_ptr<DdeConversation> server;
  try {
    server = it->second(*topicName);
  } catch (const std::bad_alloc&) {
    fail(*in, DMLERR_MEMORY_ERROR);
    return 0;
  }
  if (!server) {
    fail(*in, DMLERR_NO_CONV_ESTABLISHED);
    return 0;
  }
  const HCONV h = newHandle();
  conversations[h] = {idInst, std::move(server)};
  return h;
}

bool DdeDisconnect(HCONV conv) {
  return conversations.erase(conv) != 0;
}

UINT DdeGetLastError(DWORD idInst) {
  Instance* in = findInstance(idInst);
  if (!in) return DMLERR_DLL_NOT_INITIALIZED;
  const UINT e = in->lastError;
  in->lastError = DMLERR_NO_ERROR;
  return e;
}

HDDEDATA DdeClientTransaction(const void* data, DWORD cbData, HCONV conv, HSZ item, UINT fmt, UINT type,
                              DWORD /*timeout: every transaction here is answered at once*/, DWORD* result) {
  auto c = conversations.find(conv);
  if (c == conversations.end()) return 0;
  const DWORD instId = c->second.inst;
  Instance* in = findInstance(instId);
  if (!in) return 0;
  if (in->busy) {
    fail(*in, DMLERR_REENTRANCY);
    return 0;
  }
  if (!c->second.server) {
    // The service ended this conversation: nobody is there to answer.
    fail(*in, DMLERR_NO_CONV_ESTABLISHED);
    return 0;
  }
  if (result) *result = 0;

  UINT error = DMLERR_NO_ERROR;
  bool ended = false;
  std::string answer;
  bool critical = false;
  in->busy = true;
  try {
    if (type == XTYP_EXECUTE) {
      if (!data || cbData == 0) {
        error = DMLERR_INVALIDPARAMETER;
      } else if (fmt != CF_TEXT) {
        error = DMLERR_NOTPROCESSED;
      } else {
        error = c->second.server->Execute(std::string_view(static_cast<const char*>(data), cbData), ended);
      }
    } else if (type == XTYP_REQUEST) {
      const std::string* itemName = stringOf(*in, item);
      if (!itemName) {
        error = DMLERR_INVALIDPARAMETER;
      } else if (fmt != CF_TEXT) {
        error = DMLERR_NOTPROCESSED;
      } else {
        error = c->second.server->Request(*itemName, answer);
      }
    } else {
      error = DMLERR_INVALIDPARAMETER;
    }
  } catch (const std::bad_alloc&) {
    error = DMLERR_MEMORY_ERROR;
    critical = true;
  }
  in->busy = false;

  HDDEDATA handle = 0;
  if (error == DMLERR_NO_ERROR) {
    if (type == XTYP_EXECUTE) {
      handle = 1;  // the success flag, as an execute answers
    } else {
      handle = newHandle();
      in->data[handle] = std::move(answer);
    }
  } else {
    fail(*in, error);
  }
  // The callback may show a message and run an event loop, so it is called
  // last, with nothing of this call left to look at afterwards.
  const PFNCALLBACK callback = in->callback;
  if (ended) {
    conversations[conv].server.reset();
    callback(XTYP_DISCONNECT, 0, conv, 0, 0, 0, 0, 0);
  }
  if (critical) callback(XTYP_ERROR, 0, conv, 0, 0, 0, DMLERR_LOW_MEMORY, 0);
  return handle;
}

DWORD DdeGetData(HDDEDATA data, void* dest, DWORD cbMax, DWORD cbOff) {
  for (auto& [id, in] : instances) {
    auto it = in.data.find(data);
    if (it == in.data.end()) continue;
    const std::string& bytes = it->second;
    if (cbOff > bytes.size()) {
      fail(in, DMLERR_INVALIDPARAMETER);
      return 0;
    }
    const DWORD available = static_cast<DWORD>(bytes.size() - cbOff);
    if (!dest) return available;
    const DWORD n = std::min(available, cbMax);
    std::memcpy(dest, bytes.data() + cbOff, n);
    return n;
  }
  return 0;
}
