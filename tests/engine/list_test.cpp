// Records, the engine's list, shared directory strings and option bits.
#include <unistd.h>

#include <cstring>
#include <string>

#include "engine/decoder.h"
#include "engine/structs.h"
#include "engine_test_util.h"

namespace {

using vyktest::EngineTest;

void expectFreshRecord(const Fnames& f) {
  EXPECT_STREQ(f.fname, "");
  EXPECT_STREQ(f.outFname, "");
  EXPECT_EQ(f.inpath, nullptr);
  EXPECT_EQ(f.outpath, nullptr);
  EXPECT_EQ(f.nextFname, nullptr);
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.scanstatus, 0);
  EXPECT_EQ(f.options, 3);
  EXPECT_EQ(f.part, -1);
  EXPECT_EQ(f.of, 0);
  EXPECT_EQ(f.firstFile, nullptr);
  EXPECT_EQ(f.aolPart, -1);
  EXPECT_EQ(f.aolOf, -1);
  EXPECT_STREQ(f.sLine, "");
  EXPECT_EQ(f.begin, 0);
  EXPECT_EQ(f.ifiles, 0);
  EXPECT_EQ(f.type, 0);
  EXPECT_EQ(f.position, -1);
}

TEST(Records, NewRecordAndReinitialisedRecordHoldInitialValues) {
  Fnames f;
  expectFreshRecord(f);

  Fnames other;
  f.fname = "A.UUE";
  std::strcpy(f.outFname, "X.ZIP");
  char dir[] = "/tmp/";
  f.inpath = f.outpath = dir;
  f.nextFname = f.firstFile = &other;
  f.status = 0;
  f.scanstatus = 1;
  f.options = 63;
  f.part = f.of = f.aolPart = f.aolOf = 4;
  std::strcpy(f.sLine, "subject");
  f.begin = 99;
  f.ifiles = 2;
  f.type = 3;
  f.position = 5;
  f.destroy();
  expectFreshRecord(f);
  // destroy() frees nothing: the chained record is still ours and intact.
  EXPECT_EQ(other.status, 1);
}

TEST(Records, FInfoJustMadeExpectsNothing) {
  FInfo info;
  EXPECT_STREQ(info.fname, "");
  EXPECT_EQ(info.firstFile, nullptr);
  EXPECT_EQ(info.part, 0);
  EXPECT_EQ(info.of, 0);
  EXPECT_EQ(info.aolPart, 0);
  EXPECT_EQ(info.aolOf, 0);
  EXPECT_STREQ(info.sLine, "");
}

TEST(Records, NamesKeepTheirLimitsAndCopiesOwnTheirs) {
  // A Linux name of 255 bytes and one byte more are held whole; a longer
  // one is cut to NAME_MAX + 1 bytes, a name no file can have. Ids and
  // stems keep 127 bytes.
  Fnames f;
  for (const size_t n : {size_t{255}, size_t{256}, size_t{257}, size_t{4000}}) {
    const std::string name(n, 'n');
    f.fname = name.c_str();
    f.mimeName = name.c_str();
    EXPECT_EQ(std::string(f.fname), name.substr(0, 256)) << n;
    EXPECT_EQ(std::string(f.mimeName), name.substr(0, 256)) << n;
  }
  const std::string id(200, 'i');
  f.partialId = id.c_str();
  f.subject = id.c_str();
  EXPECT_EQ(std::string(f.partialId), id.substr(0, 127));
  EXPECT_EQ(std::string(f.subject), id.substr(0, 127));

  // A copy holds the names as they were, and neither record's later change
  // reaches the other.
  f.fname = "a.uue";
  f.mimeName = "pictures.zip";
  f.partialId = "id@example.net";
  f.subject = "holiday pictures";
  Fnames copy;
  copy = f;
  Fnames made = f;
  f.fname = "b.uue";
  f.mimeName.clear();
  f.destroy();
  for (const Fnames* r : {&copy, &made}) {
    EXPECT_STREQ(r->fname, "a.uue");
    EXPECT_STREQ(r->mimeName, "pictures.zip");
    EXPECT_STREQ(r->partialId, "id@example.net");
    EXPECT_STREQ(r->subject, "holiday pictures");
  }
  copy.subject = "other";
  EXPECT_STREQ(made.subject, "holiday pictures");
  expectFreshRecord(f);
}

// A list of objects the test owns, to watch the list itself.
struct Item {
  int value = -7;
};

class ListTest : public ::testing::Test {
 protected:
  void fill(int n) {
    for (int i = 0; i < n; ++i) {
      items_.push_back(new Item{i});
      list_.addItem(items_.back());
    }
  }
  void TearDown() override {
    for (Item* i : items_) delete i;
  }
  void expectIds() {
    int i = 0;
    for (ListEntry<Item>* e = list_.first; e; e = e->next, ++i) {
      EXPECT_EQ(e->idNum, i);
      EXPECT_EQ(e->prev ? e->prev->next : list_.first, e);
    }
    EXPECT_EQ(i, list_.numItems());
    EXPECT_EQ(list_.last ? list_.last->idNum : -1, list_.numItems() - 1);
  }
  LinkedList<Item> list_;
  std::vector<Item*> items_;
};

TEST_F(ListTest, AddItemAppendsAndMakesTheEntryCurrent) {
  EXPECT_EQ(list_.numItems(), 0);
  EXPECT_EQ(list_.first, nullptr);
  EXPECT_EQ(list_.current, nullptr);
  fill(3);
  EXPECT_EQ(list_.numItems(), 3);
  EXPECT_EQ(list_.current, list_.last);
  EXPECT_EQ(list_.last->object, items_[2]);
  EXPECT_EQ(list_.first->object, items_[0]);
  expectIds();
}

TEST_F(ListTest, WalksForwardAndBackFromTheCurrentEntry) {
  fill(6);
  for (int ind : {0, 5, 2, 3, 3, 1, 0, 4, 5, 0}) {
    ListEntry<Item>* e = list_.gotoItem(ind);
    EXPECT_EQ(e->idNum, ind);
    EXPECT_EQ(e->object, items_[ind]);
    EXPECT_EQ(list_.current, e);
    EXPECT_EQ(list_[ind], items_[ind]);
  }
  EXPECT_EQ(list_.numItems(), 6);
}

TEST_F(ListTest, RemoveRenumbersTheEntriesBehindAndKeepsTheObject) {
  fill(4);
  list_.gotoItem(1);
  list_.removeItem();
  EXPECT_EQ(list_.numItems(), 3);
  expectIds();
  EXPECT_EQ(list_.current->object, items_[2]);
  EXPECT_EQ(list_[1], items_[2]);
  EXPECT_EQ(list_[2], items_[3]);
  EXPECT_EQ(items_[1]->value, 1);  // not freed by the list

  list_.gotoItem(0);
  list_.removeItem();
  EXPECT_EQ(list_.first->object, items_[2]);
  expectIds();
}

TEST_F(ListTest, RemovingTheLastEntryLeavesNoneCurrent) {
  fill(3);
  list_.gotoItem(2);
  list_.removeItem();
  EXPECT_EQ(list_.current, nullptr);
  EXPECT_EQ(list_.last->object, items_[1]);
  EXPECT_EQ(list_[0], items_[0]);  // walks from first
  expectIds();

  list_.gotoItem(1);
  list_.removeItem();
  list_.gotoItem(0);
  list_.removeItem();
  EXPECT_EQ(list_.numItems(), 0);
  EXPECT_EQ(list_.first, nullptr);
  EXPECT_EQ(list_.last, nullptr);
  EXPECT_EQ(list_.current, nullptr);
}

TEST_F(ListTest, IndexPastTheEndAppendsOneFreshObject) {
  fill(3);
  ListEntry<Item>* e = list_.gotoItem(7);
  items_.push_back(e->object);  // the list does not own it
  EXPECT_EQ(e->idNum, 3);
  EXPECT_EQ(e->object->value, -7);
  EXPECT_EQ(list_.numItems(), 4);
  EXPECT_EQ(list_[3], e->object);
  expectIds();
}

using WorkingList = EngineTest;

TEST_F(WorkingList, IndexPastTheEndYieldsABlankRecordThatClearFnamesFrees) {
  Fnames* a = addRecord("a");
  Fnames* b = addRecord("b");
  Fnames* c = addRecord("c");
  Fnames* blank = fnames[7];
  EXPECT_EQ(fnames.numItems(), 4);
  EXPECT_EQ(fnames.current->idNum, 3);
  EXPECT_NE(blank, a);
  EXPECT_NE(blank, b);
  EXPECT_NE(blank, c);
  expectFreshRecord(*blank);
  EXPECT_EQ(fnames[3], blank);
  EXPECT_EQ(fnames[1], b);

  // The blank record is the engine's: clearFnames frees it (the sanitizer
  // build reports it otherwise); the front end's records stay as they were.
  clearFnames();
  EXPECT_EQ(fnames.numItems(), 0);
  EXPECT_EQ(fnames.first, nullptr);
  EXPECT_STREQ(a->fname, "a");
  EXPECT_STREQ(c->fname, "c");
}

TEST_F(WorkingList, DeleteFnamesFreesTheFurtherSectionsAndTakesThemOut) {
  // Three encoded files in one input: the scan registers two further sections.
  std::string uue = vyktest::readFile(vyktest::fixturePath("sample.uue"));
  Fnames* rec = addRecord("three.txt");
  vykio::Reader* in = openText(rec, "Three files.\n" + uue + "\n" + uue + "\n" + uue);
  rec->options |= OptScanning;
  FInfo info;
  scanFile(in, info);
  ASSERT_EQ(rec->ifiles, 3);
  ASSERT_EQ(fnames.numItems(), 3);
  ASSERT_NE(rec->nextFname, nullptr);
  EXPECT_TRUE(isSectionRecord(rec->nextFname));
  EXPECT_TRUE(isSectionRecord(rec->nextFname->nextFname));
  EXPECT_FALSE(isSectionRecord(rec));

  // As the scan command does: take the record out, leave what scan appended.
  fnames.gotoItem(0);
  fnames.removeItem();
  ASSERT_EQ(fnames.numItems(), 2);
  records_.clear();
  deleteFnames(rec);
  EXPECT_EQ(fnames.numItems(), 0);
}

TEST(WorkingListDeath, NegativeIndexWritesErrorAndFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto failed = [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; };
  // stdout goes to stderr in the child, where the death test can read it.
  auto reach = [](int ind) {
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    LinkedList<Item> list;
    Item a, b;
    list.addItem(&a);
    list.addItem(&b);
    list.gotoItem(ind);
  };
  EXPECT_EXIT(reach(-1), failed, "^Error\n");
  EXPECT_EXIT(reach(-40), failed, "^Error\n");
}

TEST(DirectoryStrings, EqualStringsShareOneEntryAndCaseCounts) {
  auto heap = [](const char* s) {
    char* p = new char[std::strlen(s) + 1];
    std::strcpy(p, s);
    return p;
  };
  int before = paths.numPaths;
  PathEntry* first = paths.addPath(heap("/srv/vyk-test/In/"));
  EXPECT_STREQ(first->path, "/srv/vyk-test/In/");
  EXPECT_EQ(paths.numPaths, before + 1);
  // The argument of an equal string is freed (a leak in the sanitizer build
  // otherwise) and the stored entry answered.
  EXPECT_EQ(paths.addPath(heap("/srv/vyk-test/In/")), first);
  EXPECT_EQ(paths.numPaths, before + 1);
  PathEntry* other = paths.addPath(heap("/srv/vyk-test/in/"));
  EXPECT_NE(other, first);
  EXPECT_EQ(paths.numPaths, before + 2);
  EXPECT_EQ(LinkedPaths.numItems(), paths.numPaths);
  EXPECT_STREQ(first->path, "/srv/vyk-test/In/");
}

TEST(OptionBits, SetOrClearOnlyTheMaskedBits) {
  struct Case {
    long start;
    int mask;
    char newVal;
    long want;
  } cases[] = {
      {15, 8, 0, 7},   {0, 2, 1, 2},       {15, 2, 2, 13}, {0, 1 | 4, 1, 5},
      {63, 16, 0, 47}, {-128, 1, 1, -127}, {7, 8, 1, 15},  {7, 8, 0, 7},
  };
  for (const Case& c : cases) {
    long v = c.start;
    SetOptionBit(v, c.mask, c.newVal);
    EXPECT_EQ(v, c.want) << c.start << " mask " << c.mask << " new " << int(c.newVal);
  }
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(BitMaskOn[i], 1u << i);
    EXPECT_EQ(BitMaskOff[i], static_cast<unsigned char>(~(1u << i)));
  }
}

}  // namespace
