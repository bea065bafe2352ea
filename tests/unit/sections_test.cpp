// Sections and keys: adding a section, setting, deleting a key, deleting a
// section, on texts in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "edited_file/fichedit.h"
#include "edited_file/memoria.h"
#include "tests/util/fallos.h"

namespace {

enum Op {
  kSet,
  kDelKey,
  kDelSection,
  kAddSection,
  kSetLast,        // SETKEY ... LAST
  kSetAll,         // SETKEY ... ALL
  kSetUnique,      // SETKEY ... UNIQUE
  kSetLastUnique,  // SETKEY ... LAST UNIQUE
  kSetUncomment,   // SETKEY ... UNCOMMENT
  kAddKey,         // ADDKEY section key value
  kAddBare,        // ADDKEY section key
  kDelValue,       // DELKEY section key value
  kPrint,          // PRINTKEY section key (the text stays)
  kDelAll,         // DELKEY section key ALL
  kComment,        // COMMENTKEY section key
  kCommentMark,    // COMMENTKEY section key MARK value
};

// One edit and what it must lead to. The rows fill it by position, so moving or inserting a field
// shifts the meaning of all of them. The strings are held by value, which lets rows be built from
// concatenations such as kUnit + "User=nobody\n".
struct SectionCase {
  const char* name;
  std::string text;
  Op op;
  // Arguments an operation does not take are left as "" in the rows. Apply never reads c for
  // kDelKey, kAddBare or kPrint, nor b and c for the two section commands.
  std::string a, b, c;  // section (or name), key, value
  // 1 means that the wanted state holds, not that the text changed: adding the existing section B
  // to kAB gives 1 and leaves it alone. 0 stands for a refused name, or for nothing found to
  // delete or read.
  int result;
  // A row where this equals text is left out of the test with failing allocations.
  std::string after;  // the text afterwards
};

int16_t Apply(fichedit& f, const SectionCase& c) {
  switch (c.op) {
    case kSet:
      return f.InsertaValor(c.a.c_str(), c.b.c_str(), c.c.c_str());
    case kDelKey:
      return f.EliminaClave(c.a.c_str(), c.b.c_str());
    case kDelSection:
      return f.EliminaSeccion(c.a.c_str());
    case kAddSection:
      return f.InsertaSeccion(c.a.c_str());
    case kSetLast:
      return f.InsertaValor(c.a.c_str(), c.b.c_str(), c.c.c_str(),
                            {.ultima = true});
    case kSetAll:
      return f.InsertaValor(c.a.c_str(), c.b.c_str(), c.c.c_str(),
                            {.todas = true});
    case kSetUnique:
      return f.InsertaValor(c.a.c_str(), c.b.c_str(), c.c.c_str(),
                            {.unica = true});
    case kSetLastUnique:
      return f.InsertaValor(c.a.c_str(), c.b.c_str(), c.c.c_str(),
                            {.ultima = true, .unica = true});
    case kSetUncomment:
      return f.InsertaValor(c.a.c_str(), c.b.c_str(), c.c.c_str(),
                            {.descomenta = true});
    case kAddKey:
      return f.AnadeValor(c.a.c_str(), c.b.c_str(), c.c.c_str());
    case kAddBare:
      return f.AnadeValor(c.a.c_str(), c.b.c_str(), nullptr);
    case kDelValue:
      return f.EliminaClave(c.a.c_str(), c.b.c_str(), c.c.c_str());
    case kPrint:
      return f.LeeValores(c.a.c_str(), c.b.c_str());
    case kDelAll:
      return f.EliminaClave(c.a.c_str(), c.b.c_str(), nullptr, true);
    case kComment:
      return f.ComentaClave(c.a.c_str(), c.b.c_str());
    case kCommentMark:
      return f.ComentaClave(c.a.c_str(), c.b.c_str(), c.c.c_str());
  }
  return -1;
}

// The blank line after x shows where a new key goes: above it, not just before [b]. Section b is
// empty and last, which serves for looking up a key that exists only elsewhere.
const std::string kAB = "[a]\nx = 1\n\n[b]\n";
// Used as key and value at once, which makes a line of 300 + 3 + 300 characters and a LF, 604 in
// all.
const std::string kLong(300, 'k');
// The engine line between the equal keys is needed to tell the choices apart. Setting 1G leaves a
// different text for the default, LAST, ALL, UNIQUE and LAST with UNIQUE. Without engine, UNIQUE
// and LAST with UNIQUE would both end as a single identical line.
const std::string kTwoLimits =
    "[PHP]\nmemory_limit = 128M\nengine = On\nmemory_limit = 256M\n[x]\n";
// Holds no live key line, only three comments that look alike: one names date.timezone within
// prose, one is that key commented out, and one is another key sharing the "date." beginning. Only
// the second may be turned into date.timezone, and none of them may match the key date.
const std::string kZone =
    "[Date]\n; the zone date.timezone is\n;date.timezone =\n; "
    "date.default_latitude = 31.7\n";
// The values hold = themselves, so the first = of a line has to be the separator: Environment has
// the values A=1 and B=2. Having no blanks around =, the section also makes an added User line
// come out as User=nobody.
const std::string kUnit =
    "[Service]\nEnvironment=A=1\nEnvironment=B=2\nExecStart=/bin/x\n";
// The bare key stands between two lines with =, so that giving it a value has a form to copy:
// skip-networking becomes skip-networking=1, without blanks.
const std::string kMy =
    "[mysqld]\nport=3306\nskip-networking\nbind-address=::1\n";

const SectionCase kCases[] = {
    // Setting a key.
    {"new key goes right after the section's last key line", kAB, kSet, "a",
     "y", "2", 1, "[a]\nx = 1\ny = 2\n\n[b]\n"},
    {"names and keys match without regard to case; the old spelling stays", kAB,
     kSet, "A", "X", "5", 1, "[a]\nx = 5\n\n[b]\n"},
    {"replaced line keeps its indentation, loses its old value and comment",
     "[a]\n  x=1   ; old\n[b]", kSet, "a", "x", "5", 1, "[a]\n  x=5\n[b]"},
    {"comment lines ending a section stay below the new key",
     "[a]\nx=1\n; c\n\n[b]\n", kSet, "a", "y", "2", 1,
     "[a]\nx=1\ny=2\n; c\n\n[b]\n"},
    {"missing section is appended with its key", "[a]\nx=1", kSet, "c", "k",
     "v", 1, "[a]\nx=1\n[c]\nk=v\n"},
    {"key added to a last section without final LF", "[a]\nx=1", kSet, "a", "y",
     "2", 1, "[a]\nx=1\ny=2\n"},
    {"last line without LF replaced", "[a]\nx=1", kSet, "a", "x", "2", 1,
     "[a]\nx=2\n"},
    {"empty value: the new line ends at its =", "[a]\n", kSet, "a", "k", "", 1,
     "[a]\nk =\n"},
    {"empty value in the section's form: no blank after the =",
     "[mysqldump]\nquick\t= 1\n", kSet, "mysqldump", "single-transaction", "",
     1, "[mysqldump]\nquick\t= 1\nsingle-transaction\t=\n"},
    {"empty text, empty section name", "", kSet, "", "k", "v", 1, "k = v\n"},
    {"empty text, named section", "", kSet, "s", "k", "v", 1, "[s]\nk = v\n"},
    {"repeated header right after belongs to the run", "[a]\nx=1\n[A]\ny=2\n",
     kSet, "a", "y", "3", 1, "[a]\nx=1\n[A]\ny=3\n"},
    {"same name after another section is never reached", "[a]\n[b]\n[a]\nz=1\n",
     kSet, "a", "z", "1", 1, "[a]\nz=1\n[b]\n[a]\nz=1\n"},
    {"empty name: second line above the first header", "x=1\ny=2\n[s]\n", kSet,
     "", "y", "5", 1, "x=1\ny=5\n[s]\n"},
    {"empty name: the first line is the key's line", "x=1\ny=2\n[s]\n", kSet,
     "", "x", "9", 1, "x=9\ny=2\n[s]\n"},
    {"empty name: the only line", "g=1", kSet, "", "G", "2", 1, "g=2\n"},
    {"empty name before a leading header: the key goes above it", "[a]\nx=1\n",
     kSet, "", "k", "v", 1, "k=v\n[a]\nx=1\n"},
    {"empty name: after the comments that open the file",
     "; top\n; more\n\n; of a\n[a]\nx = 1\n", kSet, "", "k", "v", 1,
     "; top\n; more\nk = v\n\n; of a\n[a]\nx = 1\n"},
    {"empty name: after its last key line, not after the comments below",
     "# c\nA=1\n\n# B=2\n[s]\n", kSet, "", "C", "3", 1,
     "# c\nA=1\nC=3\n\n# B=2\n[s]\n"},
    {"empty name without any header: after the file's last key line",
     "# defaults\nGRUB_TIMEOUT=5\n\n#GRUB_TERMINAL=console\n", kSet, "",
     "GRUB_X", "y", 1,
     "# defaults\nGRUB_TIMEOUT=5\nGRUB_X=y\n\n#GRUB_TERMINAL=console\n"},
    {"empty name, a text of comments only: after them, at the end",
     "; only\n; comments", kSet, "", "k", "v", 1,
     "; only\n; comments\nk = v\n"},
    {"empty name, blank lines before the first header: at the start",
     "\n\n[a]\n", kSet, "", "k", "v", 1, "k = v\n\n\n[a]\n"},
    {"a [] header further down is no part of the empty name", "[a]\n[]\nk=1\n",
     kSet, "", "k", "2", 1, "k=2\n[a]\n[]\nk=1\n"},
    // A new key line takes the form of its section's last key line.
    {"form of the section's last key line: tabs and indentation",
     "[a]\n  x=1\n\ty\t=\t2\n[b]\n", kSet, "a", "z", "3", 1,
     "[a]\n  x=1\n\ty\t=\t2\n\tz\t=\t3\n[b]\n"},
    {"form: blank before = only", "[a]\nx =1\n", kSet, "a", "y", "2", 1,
     "[a]\nx =1\ny =2\n"},
    {"form of a last key line with an empty value", "[a]\nx = 1\ndf =\n", kSet,
     "a", "y", "2", 1, "[a]\nx = 1\ndf =\ny = 2\n"},
    {"a section without key lines: the form of the file's first",
     "top=1\n[a]\nx = 1\n[b]\n", kSet, "b", "k", "v", 1,
     "top=1\n[a]\nx = 1\n[b]\nk=v\n"},
    {"a section without key lines: after the comments under its header",
     "[Date]\n; the zone\n;date.timezone =\n\n; other\n[x]\ny = 1\n", kSet,
     "Date", "date.timezone", "UTC", 1,
     "[Date]\n; the zone\n;date.timezone =\ndate.timezone = UTC\n\n; other\n"
     "[x]\ny = 1\n"},
    {"a line without = is passed over for the form but not for the place",
     "[a]\nx=1\n  more\n; c\n", kSet, "a", "y", "2", 1,
     "[a]\nx=1\n  more\ny=2\n; c\n"},
    {"commented-out keys give no form", "[a]\n;x = 1\n# y = 2\n", kSet, "a",
     "z", "3", 1, "[a]\n;x = 1\n# y = 2\nz = 3\n"},
    {"a header on the last line without LF: the key below it", "x=1\n[b]", kSet,
     "b", "k", "2", 1, "x=1\n[b]\nk=2\n"},
    {"CR LF lines: the key takes the file's line end",
     "[a]\r\nx = 1\r\n\r\n[b]\r\n", kSet, "a", "y", "2", 1,
     "[a]\r\nx = 1\r\ny = 2\r\n\r\n[b]\r\n"},
    // A replaced line keeps what stood before its old value.
    {"separator without blanks", "[u]\nDescription=old\n", kSet, "u",
     "description", "new", 1, "[u]\nDescription=new\n"},
    {"tabs around the separator", "[u]\nWants\t=\told\n", kSet, "u", "wants",
     "new", 1, "[u]\nWants\t=\tnew\n"},
    {"empty old value: the blanks before = are put after it",
     "[PHP]\ndisable_functions =\n", kSet, "PHP", "disable_functions",
     "exec,system", 1, "[PHP]\ndisable_functions = exec,system\n"},
    {"empty old value, tabs before =", "[a]\n\tk \t=\n[b]\n", kSet, "a", "k",
     "v", 1, "[a]\n\tk \t= \tv\n[b]\n"},
    {"empty old value without blanks", "[a]\nkey=\n", kSet, "a", "key", "v", 1,
     "[a]\nkey=v\n"},
    {"empty old value after blanks keeps those blanks", "[a]\nk =  \n", kSet,
     "a", "k", "v", 1, "[a]\nk =  v\n"},
    {"only the first = separates", "[a]\nk = a = b\n", kSet, "a", "k", "v", 1,
     "[a]\nk = v\n"},
    {"empty new value", "[a]\nk = old\n", kSet, "a", "k", "", 1, "[a]\nk =\n"},
    {"empty value on an empty value changes nothing", "[a]\nk =\nj= \n", kSet,
     "a", "k", "", 1, "[a]\nk =\nj= \n"},
    {"empty key: a line starting with = keeps it", "[a]\n=old\n", kSet, "a", "",
     "v", 1, "[a]\n=v\n"},
    {"empty key: a line without = is written afresh", "[a]\nstray\n", kSet, "a",
     "", "v", 1, "[a]\n = v\n"},
    {"empty key never matches a comment line", "[Boot]\n; x is the zone\n",
     kSetUnique, "Boot", "", "", 1, "[Boot]\n; x is the zone\n =\n"},
    {"empty key: DELKEY leaves a comment line", "[a]\n# c\nk=1\n", kDelKey, "a",
     "", "", 0, "[a]\n# c\nk=1\n"},
    {"key and value of any length", "[a]\n", kSet, "a", kLong, kLong, 1,
     "[a]\n" + kLong + " = " + kLong + "\n"},
    {"the header line is not tested as a key", "[x]\n", kSet, "x", "", "v", 1,
     "[x]\n = v\n"},
    {"a name holding ] cannot get a header: nothing changes", "[a]\n", kSet,
     "x]y", "k", "v", 0, "[a]\n"},
    {"a name holding [ is refused", "[a[b]\n", kSet, "a[b", "k", "v", 0,
     "[a[b]\n"},
    {"a key holding = is refused", "[a]\n", kSet, "a", "k=j", "v", 0, "[a]\n"},
    {"a key beginning with [ is refused", "[a]\n", kSet, "a", "[k", "v", 0,
     "[a]\n"},
    {"a key beginning with ; is refused", "[a]\n", kSet, "a", ";k", "v", 0,
     "[a]\n"},
    {"a key ending with a blank is refused", "[a]\nk=1\n", kSet, "a", "k ", "v",
     0, "[a]\nk=1\n"},
    // Finding the header among lines that hold "[" elsewhere.
    {"a \"[\" inside a line is no header", "[a]\nv = x[b]\nw = [b]\n[b]\n",
     kSet, "b", "k", "1", 1, "[a]\nv = x[b]\nw = [b]\n[b]\nk = 1\n"},
    {"a \"[\" right after another inside a line is no header",
     "[a]\nx=[[b\ny= [ [b\n[c]\n[b]\n", kSet, "b", "k", "1", 1,
     "[a]\nx=[[b\ny= [ [b\n[c]\n[b]\nk=1\n"},
    {"a header after blanks and tabs", "[a]\n \t [b] ; note\nk=1\n", kSet, "b",
     "k", "2", 1, "[a]\n \t [b] ; note\nk=2\n"},
    {"a remark holding a header is none", "[a]\n;[b]\nk=1\n", kSet, "b", "k",
     "2", 1, "[a]\n;[b]\nk=1\n[b]\nk=2\n"},
    {"a header on the last line without LF", "x=1\n  [b]", kSet, "b", "k", "2",
     1, "x=1\n  [b]\nk=2\n"},
    {"a header right after a blank line", "[a]\n\n[b]\n\n", kDelSection, "B",
     "", "", 1, "[a]\n\n"},
    // Deleting a key.
    {"key deleted, lines around stay", "[a]\nx=1\ny=2\n\n[b]\n", kDelKey, "a",
     "X", "", 1, "[a]\ny=2\n\n[b]\n"},
    {"only the first matching line goes", "[a]\nx=1\nx=2\n", kDelKey, "a", "x",
     "", 1, "[a]\nx=2\n"},
    {"last line without LF deleted", "[a]\nx=1\ny=2", kDelKey, "a", "y", "", 1,
     "[a]\nx=1\n"},
    {"key found through a repeated header", "[a]\nx=1\n[A]\ny=2\n", kDelKey,
     "a", "y", "", 1, "[a]\nx=1\n[A]\n"},
    {"key behind another section is not found", "[a]\n[b]\n[a]\nz=1\n", kDelKey,
     "a", "z", "", 0, "[a]\n[b]\n[a]\nz=1\n"},
    {"empty key deletes the first line without one", "[a]\nx=1\n\ny=2\n",
     kDelKey, "a", "", "", 1, "[a]\nx=1\ny=2\n"},
    {"key missing", kAB, kDelKey, "a", "nope", "", 0, kAB},
    {"key in another section", kAB, kDelKey, "b", "x", "", 0, kAB},
    {"section missing", kAB, kDelKey, "c", "x", "", 0, kAB},
    {"empty name: a key on line 1", "name=1\nb=2\n[s]\n", kDelKey, "", "NAME",
     "", 1, "b=2\n[s]\n"},
    {"empty name: the only line, without LF", "k=1", kDelKey, "", "k", "", 1,
     ""},
    {"empty name before a leading header holds no key", "[a]\nk=1\n", kDelKey,
     "", "k", "", 0, "[a]\nk=1\n"},
    {"a key holding = is refused, never matched", "[a]\nk=j=1\n", kDelKey, "a",
     "k=j", "", 0, "[a]\nk=j=1\n"},
    {"a section name holding ] is refused", "[a]b]\nk=1\n", kDelKey, "a]b", "k",
     "", 0, "[a]b]\nk=1\n"},
    // Deleting a section.
    {"whole run of a repeated header goes", "[a]\nx=1\n[A]\ny=2\n", kDelSection,
     "a", "", "", 1, ""},
    {"only the first header of a split name goes", "[a]\n[b]\n[a]\nz=1\n",
     kDelSection, "a", "", "", 1, "[b]\n[a]\nz=1\n"},
    {"middle section with its comments", "[a]\n1\n[b]\n; c\n\n2\n[c]\n3",
     kDelSection, "B", "", "", 1, "[a]\n1\n[c]\n3"},
    {"last section without final LF", "[a]\n1\n[b]\n2", kDelSection, "b", "",
     "", 1, "[a]\n1\n"},
    {"empty name: the lines above the first header", "x=1\ny=2\n[s]\n",
     kDelSection, "", "", "", 1, "[s]\n"},
    {"section missing", kAB, kDelSection, "c", "", "", 0, kAB},
    {"empty name before a leading header: nothing to delete", kAB, kDelSection,
     "", "", "", 0, kAB},
    {"empty name without any header: the whole text", "k=1\n; c\n", kDelSection,
     "", "", "", 1, ""},
    {"a section name holding [ is refused", "[a[b]\nk=1\n", kDelSection, "a[b",
     "", "", 0, "[a[b]\nk=1\n"},
    // Adding a section.
    {"existing section in any case changes nothing", kAB, kAddSection, "B", "",
     "", 1, kAB},
    {"new section on a line of its own", "[a]\nx=1", kAddSection, "new", "", "",
     1, "[a]\nx=1\n[new]\n"},
    {"new section after a final LF", "[a]\n", kAddSection, "Net", "", "", 1,
     "[a]\n[Net]\n"},
    {"new section in an empty text", "", kAddSection, "s", "", "", 1, "[s]\n"},
    {"name kept as given", "", kAddSection, " odd name ", "", "", 1,
     "[ odd name ]\n"},
    {"a name holding ] is refused", "[a]\n", kAddSection, "a]b", "", "", 0,
     "[a]\n"},
    {"a name holding [ is refused", "[a]\n", kAddSection, "[a", "", "", 0,
     "[a]\n"},
    {"the empty name is always there", "[a]\n", kAddSection, "", "", "", 1,
     "[a]\n"},
    // Choosing among equal keys.
    {"by default the first of equal keys is set", kTwoLimits, kSet, "PHP",
     "memory_limit", "1G", 1,
     "[PHP]\nmemory_limit = 1G\nengine = On\nmemory_limit = 256M\n[x]\n"},
    {"LAST sets the last one", kTwoLimits, kSetLast, "PHP", "memory_limit",
     "1G", 1,
     "[PHP]\nmemory_limit = 128M\nengine = On\nmemory_limit = 1G\n[x]\n"},
    {"ALL sets every one", kTwoLimits, kSetAll, "php", "MEMORY_LIMIT", "1G", 1,
     "[PHP]\nmemory_limit = 1G\nengine = On\nmemory_limit = 1G\n[x]\n"},
    {"UNIQUE sets the first and deletes the others", kTwoLimits, kSetUnique,
     "PHP", "memory_limit", "1G", 1,
     "[PHP]\nmemory_limit = 1G\nengine = On\n[x]\n"},
    {"LAST with UNIQUE keeps the last", kTwoLimits, kSetLastUnique, "PHP",
     "memory_limit", "1G", 1, "[PHP]\nengine = On\nmemory_limit = 1G\n[x]\n"},
    {"UNIQUE: equal keys of another section stay",
     "[a]\nk=1\nk=2\n[b]\nk=3\nk=4", kSetUnique, "a", "k", "0", 1,
     "[a]\nk=0\n[b]\nk=3\nk=4"},
    {"UNIQUE: a last line without LF deleted", "[a]\nk=1\nj=0\nk=2", kSetUnique,
     "a", "k", "0", 1, "[a]\nk=0\nj=0\n"},
    {"LAST on an absent key adds it as usual", "[a]\nx=1\n", kSetLast, "a", "k",
     "2", 1, "[a]\nx=1\nk=2\n"},
    // A commented-out line of an absent key, set in place.
    {"UNCOMMENT: ;key = in place", kZone, kSetUncomment, "Date",
     "date.timezone", "UTC", 1,
     "[Date]\n; the zone date.timezone is\ndate.timezone = UTC\n; "
     "date.default_latitude = 31.7\n"},
    {"UNCOMMENT: # key=v keeps its indentation and separator",
     "[a]\n  #  Key=old\n", kSetUncomment, "a", "key", "new", 1,
     "[a]\n  Key=new\n"},
    {"UNCOMMENT: a section without keys looks at the file's first key line",
     "[a]\n   x = 1\n[b]\n;   k = 0\n", kSetUncomment, "b", "k", "2", 1,
     "[a]\n   x = 1\n[b]\n   k = 2\n"},
    {"UNCOMMENT: the blank after the mark goes among keys at the margin",
     "[mysqld]\nport\t= 1\n# max_packet\t= 16M\n", kSetUncomment, "mysqld",
     "max_packet", "32M", 1, "[mysqld]\nport\t= 1\nmax_packet\t= 32M\n"},
    {"UNCOMMENT: smb.conf's ;   key among keys indented by three",
     "[global]\n   workgroup = W\n;   interfaces = lo eth0\n", kSetUncomment,
     "global", "interfaces", "lo", 1,
     "[global]\n   workgroup = W\n   interfaces = lo\n"},
    {"UNCOMMENT: a commented-out setting before a line naming the key",
     "[PHP]\n; output_buffering\n;   Default Value: Off\n"
     ";output_buffering = 4096\n",
     kSetUncomment, "PHP", "output_buffering", "0", 1,
     "[PHP]\n; output_buffering\n;   Default Value: Off\n"
     "output_buffering = 0\n"},
    {"UNCOMMENT: a line naming the key when no setting is commented out",
     "[mysqld]\nport = 1\n#skip-networking\n# note\n", kSetUncomment, "mysqld",
     "skip-networking", "1", 1,
     "[mysqld]\nport = 1\nskip-networking = 1\n# note\n"},
    {"UNCOMMENT: a commented-out bare key with an empty value stays bare",
     "[mysqld]\nport = 1\n#skip-networking\n", kSetUncomment, "mysqld",
     "skip-networking", "", 1, "[mysqld]\nport = 1\nskip-networking\n"},
    {"UNCOMMENT: a present key is set, the comment stays",
     "[a]\n;k = 0\nk = 1\n", kSetUncomment, "a", "k", "2", 1,
     "[a]\n;k = 0\nk = 2\n"},
    {"UNCOMMENT: only a comment in the section counts", "[a]\nx=1\n[b]\n;k=0\n",
     kSetUncomment, "a", "k", "2", 1, "[a]\nx=1\nk=2\n[b]\n;k=0\n"},
    {"UNCOMMENT: a comment merely naming the key is no line of it", kZone,
     kSetUncomment, "Date", "date", "x", 1,
     "[Date]\n; the zone date.timezone is\n;date.timezone =\n; "
     "date.default_latitude = 31.7\ndate = x\n"},
    {"without UNCOMMENT a new line is added", kZone, kSet, "Date",
     "date.timezone", "UTC", 1,
     "[Date]\n; the zone date.timezone is\n;date.timezone =\n; "
     "date.default_latitude = 31.7\ndate.timezone = UTC\n"},
    // Multi-valued keys.
    {"ADDKEY: a further line right after the key's last", kUnit, kAddKey,
     "Service", "Environment", "C=3", 1,
     "[Service]\nEnvironment=A=1\nEnvironment=B=2\nEnvironment=C=3\n"
     "ExecStart=/bin/x\n"},
    {"ADDKEY: nothing when the key has that value", kUnit, kAddKey, "Service",
     "environment", "B=2", 1, kUnit},
    {"ADDKEY: an absent key goes where SETKEY puts it", kUnit, kAddKey,
     "Service", "User", "nobody", 1, kUnit + "User=nobody\n"},
    {"ADDKEY: a missing section is appended", "[a]\n", kAddKey, "b", "k", "v",
     1, "[a]\n[b]\nk = v\n"},
    {"ADDKEY: the key's spelling and separator, after a last line without LF",
     "[a]\n  Key\t= 1", kAddKey, "a", "key", "2", 1,
     "[a]\n  Key\t= 1\n  Key\t= 2\n"},
    {"ADDKEY: an empty key is refused", "[a]\n", kAddKey, "a", "", "v", 0,
     "[a]\n"},
    {"DELKEY value: every line holding it goes", kUnit + "Environment= B=2 \n",
     kDelValue, "Service", "Environment", "B=2", 1,
     "[Service]\nEnvironment=A=1\nExecStart=/bin/x\n"},
    {"DELKEY value: a bare key with \"\"", kMy, kDelValue, "mysqld",
     "skip-networking", "", 1, "[mysqld]\nport=3306\nbind-address=::1\n"},
    {"DELKEY value: no line holds it", kUnit, kDelValue, "Service",
     "Environment", "Z=9", 0, kUnit},
    {"DELKEY value: the value is compared exactly", kUnit, kDelValue, "Service",
     "Environment", "a=1", 0, kUnit},
    {"DELKEY ALL: every line of the key in the section goes",
     kTwoLimits + "memory_limit = 1G\n", kDelAll, "php", "Memory_Limit", "", 1,
     "[PHP]\nengine = On\n[x]\nmemory_limit = 1G\n"},
    {"DELKEY ALL: a last line without LF too", "[a]\nk=1\nj=0\nk=2", kDelAll,
     "a", "k", "", 1, "[a]\nj=0\n"},
    {"DELKEY ALL: no line of the key", kTwoLimits, kDelAll, "PHP", "x", "", 0,
     kTwoLimits},
    // Commenting a key out.
    {"COMMENTKEY: every line of the key, with the file's comment mark",
     "# settings\n[PHP]\nmemory_limit = 1\nx = 2\n memory_limit=3\n", kComment,
     "PHP", "memory_limit", "", 1,
     "# settings\n[PHP]\n#memory_limit = 1\nx = 2\n# memory_limit=3\n"},
    {"COMMENTKEY: ; in a file without comments, a bare key too", kMy, kComment,
     "mysqld", "skip-networking", "", 1,
     "[mysqld]\nport=3306\n;skip-networking\nbind-address=::1\n"},
    {"COMMENTKEY MARK: the mark given, before the indentation",
     "[global]\n   interfaces = lo\n", kCommentMark, "global", "interfaces",
     "//", 1, "[global]\n//   interfaces = lo\n"},
    {"COMMENTKEY: an absent key changes nothing", kMy, kComment, "mysqld",
     "user", "", 0, kMy},
    {"COMMENTKEY: an empty key is refused", kMy, kComment, "mysqld", "", "", 0,
     kMy},
    {"COMMENTKEY: an empty mark is refused", kMy, kCommentMark, "mysqld",
     "port", "", 0, kMy},
    // Bare keys.
    {"SETKEY on a bare key gives it a value in the section's form", kMy, kSet,
     "mysqld", "SKIP-NETWORKING", "1", 1,
     "[mysqld]\nport=3306\nskip-networking=1\nbind-address=::1\n"},
    {"SETKEY an empty value on a bare key leaves it bare", kMy, kSet, "mysqld",
     "skip-networking", "", 1, kMy},
    {"DELKEY deletes a bare key", kMy, kDelKey, "mysqld", "skip-networking", "",
     1, "[mysqld]\nport=3306\nbind-address=::1\n"},
    {"ADDKEY without a value writes a bare key line", kMy, kAddBare, "mysqld",
     "skip-name-resolve", "", 1, kMy + "skip-name-resolve\n"},
    {"ADDKEY without a value: the bare key is there", kMy, kAddBare, "mysqld",
     "skip-networking", "", 1, kMy},
    {"a bare key is matched as a whole line", kMy, kDelKey, "mysqld", "skip",
     "", 0, kMy},
    // Reading values leaves the text alone.
    {"PRINTKEY: present", kUnit, kPrint, "Service", "Environment", "", 1,
     kUnit},
    {"PRINTKEY: absent", kUnit, kPrint, "Service", "User", "", 0, kUnit},
    {"PRINTKEY: section absent", kUnit, kPrint, "Unit", "Environment", "", 0,
     kUnit},
};

TEST(Sections, EditsAsExpected) {
  for (const SectionCase& c : kCases) {
    // A new object for each row keeps one row's edit from reaching the next.
    fichedit f;
    // A failed load ends the whole test, since the remaining checks would say nothing. The later
    // checks only record the failure, so one run lists all the rows that differ.
    ASSERT_EQ(f.CargaMemoria(c.text.data(), int64_t(c.text.size())), 1);
    EXPECT_EQ(Apply(f, c), c.result) << c.name;
    // The whole text is compared, so a byte altered far from the edited line shows up too.
    EXPECT_EQ(f.Texto(), c.after) << c.name;
    // largo has to be updated by each edit and the text closed with a NUL exactly there. The
    // comparison works because no row puts a NUL inside its text.
    EXPECT_EQ(f.largo, int64_t(std::strlen(f.texto))) << c.name;
    // The block keeps at least two bytes beyond the text, the closing NUL among them: with largo
    // at 21, longitud must be 23 or more.
    EXPECT_GE(f.longitud, f.largo + 2) << c.name;
  }
}

// The values PRINTKEY reads: each line of the key in the section, in the
// text's order, without the blanks around them; a bare key's is empty.
TEST(Sections, ValuesReadBack) {
  // An empty list of values means that the key is not found, while a list with one empty string
  // means one line without a value.
  struct Lectura {
    std::string text;
    const char *section, *key;
    std::vector<std::string> values;
  };
  // The row with "v w" shows that blanks, tabs and the CR around a value go while the blank inside
  // stays. The row with the empty section name must stop at the first header and so reads 1, not
  // the 2 under [a].
  const Lectura kLecturas[] = {
      {kUnit, "service", "ENVIRONMENT", {"A=1", "B=2"}},
      {kTwoLimits, "PHP", "memory_limit", {"128M", "256M"}},
      {kMy, "mysqld", "skip-networking", {""}},
      {"[a]\n k \t=\t v w \r\n", "a", "k", {"v w"}},
      {"top = 1\n[a]\ntop = 2\n", "", "top", {"1"}},
      {kUnit, "Service", "User", {}},
  };
  for (const Lectura& l : kLecturas) {
    fichedit f;
    ASSERT_EQ(f.CargaMemoria(l.text.data(), int64_t(l.text.size())), 1);
    // Put there so that the call has to replace the list and not append to it. The last row
    // expects an empty list, so it must be cleared for an absent key as well.
    f.valores = {"stale"};
    // The expected number follows from the list: the bare key's {""} is not empty and so calls for
    // 1.
    EXPECT_EQ(f.LeeValores(l.section, l.key), l.values.empty() ? 0 : 1)
        << l.text;
    EXPECT_EQ(f.valores, l.values) << l.text;
    EXPECT_EQ(f.Texto(), l.text);
  }
}

// COMMENTKEY then SETKEY ... UNCOMMENT gives the file back as it was.
TEST(Sections, CommentedOutKeyComesBack) {
  const char* const kTexts[] = {
      "[global]\n   workgroup = W\n   interfaces = lo\n",
      "; php\n[PHP]\nengine = On\noutput_buffering = 4096\n",
      "[Unit]\nDescription=x\n[Service]\nUser=nobody\n",
  };
  const char* const kKeys[] = {"interfaces", "output_buffering", "user"};
  const char* const kSections[] = {"global", "PHP", "Service"};
  const char* const kValues[] = {"lo", "4096", "nobody"};
  for (int i = 0; i < 3; ++i) {
    fichedit f;
    ASSERT_EQ(f.CargaMemoria(kTexts[i], int64_t(std::strlen(kTexts[i]))), 1);
    ASSERT_EQ(f.ComentaClave(kSections[i], kKeys[i]), 1) << kTexts[i];
    EXPECT_NE(f.Texto(), kTexts[i]);
    EXPECT_EQ(f.ComentaClave(kSections[i], kKeys[i]), 0) << "again";
    ASSERT_EQ(f.InsertaValor(kSections[i], kKeys[i], kValues[i],
                             {.descomenta = true}),
              1);
    EXPECT_EQ(f.Texto(), kTexts[i]);
  }
}

// What PRINTKEY FIRST/LAST, PRINTSECTION and LISTSECTIONS read.
TEST(Sections, ReadsKeysAndSections) {
  fichedit f;
  const std::string t =
      "top=0\n[PHP]\n; memory\nmemory_limit = 128M\n  Engine\t= On \n"
      "skip\nmemory_limit=256M\n[Empty]\n[b]\nk=1\n[php]\nlate=1\n";
  ASSERT_EQ(f.CargaMemoria(t.data(), int64_t(t.size())), 1);
  EXPECT_EQ(f.LeeValores("PHP", "memory_limit", cuales_valores::kPrimero), 1);
  EXPECT_EQ(f.valores, std::vector<std::string>{"128M"});
  EXPECT_EQ(f.LeeValores("PHP", "memory_limit", cuales_valores::kUltimo), 1);
  EXPECT_EQ(f.valores, std::vector<std::string>{"256M"});
  EXPECT_EQ(f.LeeValores("PHP", "none", cuales_valores::kUltimo), 0);
  EXPECT_TRUE(f.valores.empty());
  EXPECT_EQ(f.LeeClaves("php"), 1);
  EXPECT_EQ(f.valores,
            (std::vector<std::string>{"memory_limit=128M", "Engine=On", "skip",
                                      "memory_limit=256M"}));
  EXPECT_EQ(f.LeeClaves(""), 1);
  EXPECT_EQ(f.valores, std::vector<std::string>{"top=0"});
  EXPECT_EQ(f.LeeClaves("Empty"), 1);
  EXPECT_TRUE(f.valores.empty());
  EXPECT_EQ(f.LeeClaves("missing"), 0);
  EXPECT_EQ(f.LeeSecciones(), 1);
  EXPECT_EQ(f.valores, (std::vector<std::string>{"PHP", "Empty", "b"}));
  EXPECT_EQ(f.Texto(), t);
}

// An object that never loaded a text differs from one holding an empty text, where adding section
// s gives 1 and "[s]\n".
TEST(Sections, NothingLoaded) {
  fichedit f;
  EXPECT_EQ(f.InsertaSeccion("s"), 0);
  EXPECT_EQ(f.InsertaValor("s", "k", "v"), 0);
  EXPECT_EQ(f.EliminaClave("s", "k"), 0);
  EXPECT_EQ(f.EliminaSeccion("s"), 0);
  // The refused calls may not create a text on the way.
  EXPECT_EQ(f.texto, nullptr);
}

TEST(Sections, NewSectionSavedWithoutFinalLineEnd) {
  fichedit f;
  // Eight bytes: three for [a], two for CR LF and three for x=1, with no line end after them.
  ASSERT_EQ(f.CargaMemoria("[a]\r\nx=1", 8), 1);
  ASSERT_EQ(f.InsertaValor("c", "k", "v"), 1);
  std::string out;
  f.GrabaMemoria(&out);
  // The end of the last line is missing, as it was in the loaded text, although other lines now
  // stand there. The line ends that had to be added, after x=1 and after [c], are CR LF like the
  // first one.
  EXPECT_EQ(out, "[a]\r\nx=1\r\n[c]\r\nk=v");
}

// A refused name leaves its rule in `fallo` for the diagnostic; the next
// section command that takes its names clears it.
TEST(Sections, RefusalsNameTheRule) {
  struct Refusal {
    Op op;
    const char *a, *b;
    const char* rule;
  };
  // The section rule is tried through all four commands that take a section name here, the key
  // rules through setting and deleting. A tab counts as a blank, as "k\t" shows.
  const Refusal kRefusals[] = {
      {kSet, "a]b", "k", "a section name cannot hold [ or ]"},
      {kAddSection, "[x", "", "a section name cannot hold [ or ]"},
      {kDelSection, "x]", "", "a section name cannot hold [ or ]"},
      {kDelKey, "a[", "k", "a section name cannot hold [ or ]"},
      {kSet, "a", "k=j", "a key cannot hold ="},
      {kDelKey, "a", "=", "a key cannot hold ="},
      {kSet, "a", "[k", "a key cannot begin with ["},
      {kSet, "a", ";k", "a key cannot begin with ;"},
      {kSet, "a", " k", "a key cannot begin or end with a blank"},
      {kSet, "a", "k\t", "a key cannot begin or end with a blank"},
  };
  for (const Refusal& r : kRefusals) {
    fichedit f;
    ASSERT_EQ(f.CargaMemoria("[a]\nk=1\n", 8), 1);
    // The value is only there for kSet; the other commands ignore it.
    const SectionCase c{"", "", r.op, r.a, r.b, "v", 0, ""};
    EXPECT_EQ(Apply(f, c), 0) << r.a << " " << r.b;
    // The 0 alone would prove little, because deleting from a missing section gives 0 too. The
    // rule's text shows that the name itself was turned down.
    EXPECT_EQ(f.fallo, r.rule) << r.a << " " << r.b;
    EXPECT_EQ(f.Texto(), "[a]\nk=1\n");
    // Has to run on the same object, which still carries the rule of the refused command.
    EXPECT_EQ(f.InsertaValor("a", "k", "2"), 1);
    EXPECT_EQ(f.fallo, "");
  }
}

// Every allocation of every case made to fail in turn: the result is 0 and
// the text stays as it was, also where a missing section's header comes
// with the entry.  Deletions ask for none.
TEST(Sections, NoMemoryLeavesTheTextUnchanged) {
  for (const SectionCase& c : kCases) {
    // Rows that expect 0 would pass whether or not memory ran out, and where the text stays the
    // same a finished edit cannot be told from an abandoned one.
    if (c.result != 1 || c.text == c.after) continue;
    long calls;
    {
      fichedit f;
      ASSERT_EQ(f.CargaMemoria(c.text.data(), int64_t(c.text.size())), 1);
      // Created after the load, just as in the runs below, so that counting and failing both start
      // at the edit itself.
      FalloMemoria cuenta;
      Apply(f, c);
      // Read inside the block, while cuenta still exists.
      calls = LlamadasMemoria();
    }
    if (calls == 0) {
      // Done in the text's own block without asking for memory (deleting,
      // replacing an entry by one no longer): it cannot fail for want of it.
      fichedit f;
      ASSERT_EQ(f.CargaMemoria(c.text.data(), int64_t(c.text.size())), 1);
      {
        // Arms the very first allocation to fail, so a result of 1 confirms that none was asked
        // for. The inner block ends before the text is compared, which keeps the failure away from
        // that check.
        FalloMemoria fallo(1);
        EXPECT_EQ(Apply(f, c), 1) << c.name;
      }
      EXPECT_EQ(f.Texto(), c.after) << c.name;
      continue;
    }
    // Counted from 1: with three allocations in the edit there are three runs, each on a newly
    // loaded text and each failing at a different point.
    for (long k = 1; k <= calls; ++k) {
      fichedit f;
      ASSERT_EQ(f.CargaMemoria(c.text.data(), int64_t(c.text.size())), 1);
      {
        FalloMemoria fallo(k);
        // Each allocation must be one the edit cannot do without. Code that carried on after a
        // failed one and returned 1 would fail here.
        EXPECT_EQ(Apply(f, c), 0) << c.name << ", allocation " << k;
      }
      // Compared with the text before the edit, so an edit of several steps may not stop halfway:
      // no header without its key, and no first memory_limit set while the second is still old.
      EXPECT_EQ(f.Texto(), c.text) << c.name << ", allocation " << k;
      // The spare room has to hold after a failure too, as the object stays usable.
      EXPECT_GE(f.longitud, f.largo + 2) << c.name;
    }
  }
}

TEST(Sections, ResultsCanBeEditedFurther) {
  // Each operation leaves a text the next one works on from its start.
  fichedit f;
  // An empty text counts as loaded, so the commands below work on it.
  ASSERT_EQ(f.CargaMemoria("", 0), 1);
  ASSERT_EQ(f.InsertaSeccion("one"), 1);
  // No line in the text gives a form yet, so the key is written with a blank on each side of =.
  ASSERT_EQ(f.InsertaValor("one", "a", "1"), 1);
  ASSERT_EQ(f.InsertaValor("two", "b", "2"), 1);
  // Section two was the last one touched, so the search has to begin at the top again to put c
  // below a and above [two].
  ASSERT_EQ(f.InsertaValor("one", "c", "3"), 1);
  // Finds the line in spite of the capitals and keeps its spelling, giving "a = 4" and no second
  // line.
  ASSERT_EQ(f.InsertaValor("ONE", "A", "4"), 1);
  EXPECT_EQ(f.Texto(), "[one]\na = 4\nc = 3\n[two]\nb = 2\n");
  ASSERT_EQ(f.EliminaClave("one", "c"), 1);
  ASSERT_EQ(f.EliminaSeccion("two"), 1);
  EXPECT_EQ(f.Texto(), "[one]\na = 4\n");
  EXPECT_GE(f.longitud, f.largo + 2);
}

}  // namespace
