// The per-game table of the Sega machine: MD5 texts of known cartridge
// images (of the data as the adapter shows it) in twelve groups, applied in
// this order: A fills the RAMs with 0xF0 at reset, P selects 50 Hz timing,
// M the name-table mask, K2-K7 the mapper kinds, H half-rate output, N never
// a Game Gear, G always a Game Gear. A text may stand in several groups.
#include <cstring>

#include "platform_sms.h"

namespace {

// Each group is read only through smsGameGroups. Entries must be exactly 32 lowercase hex
// characters, because the lookup compares 32 bytes, case-sensitively.
const char *const kTextsA[] = {
    "752ed6cc6a06185a443fb1f84acf8b6a", "31957c960e103bd95982405093b49ce8",
};
// The last four texts here also stand in K2.
const char *const kTextsP[] = {
    "3d24a52e98e6c85d7c059386451ce749", "5ac58b3a7fda23161ab1185b3ee797ac",
    "1389419d90834d3700b772e984143fde", "27fba4b7db989c663dda11c255cf49f3",
    "458fc29765865fdaaf3f56808c94d8a6", "09202bc26fcf19ebd3ffcbd80e23ed9d",
    "7debf96f69c896d8571a6ad6cfacf502", "c68b86706784801eff53a4ca4500ff21",
    "b8eb0cb6a9d16cfd08d9c03297fcd445", "a90cf8d68fa8b1f0ba00f0ddb9d547b7",
};
const char *const kTextsM[] = {
    "17364162da3ccee847850dd9b403765c", "1fb26de7fe25803778cdc0391c7fb66f",
};
const char *const kTextsK2[] = {
    "7debf96f69c896d8571a6ad6cfacf502", "c68b86706784801eff53a4ca4500ff21",
    "b8eb0cb6a9d16cfd08d9c03297fcd445", "a90cf8d68fa8b1f0ba00f0ddb9d547b7",
    "bb448ca5ce1ec7d86636c6571d6e94cb", "9b95b6e6609daa8ea413f223f426c8ff",
    "613376b7b53e43ba17ae1b62da3c9251", "0ad508b2a076990b49ae2bcda0f1e9e7",
    "65df09530f9c8f02ab11982228d7d18e", "e97c20b86ea73248cc7aed602d46c3a4",
    "66a8e3133a047fa7d44968efd3c30720", "c08b950e8ab836a737b07374f8235955",
    "4ed897e5e2bd76cbe92cbbbd76ac8817", "8a033a243a35fef96e6ea99584fe1755",
    "d369dcc7c7317b88d401cd7dd54ad951",
};
const char *const kTextsK3[] = {
    "4ea64e3b2ad57ef7531890583c51de30",
};
const char *const kTextsK4[] = {
    "0027ab3b7479cb1385e43d1f41bcddd6", "ea83395c811ab1e40e9f3f6b47908ae7",
    "ca1e0e7bdd2a0be70129b1de97746e40", "c53091e60b5bd473142ca231dd96f6eb",
    "09d622effa934695566e47f1fb1d4b77", "cada8fbd55b6444f2308e770c79eaccc",
    "db49550d4f57a45c5ceedc508d73c373", "293ef0398970cff0a5b4cd419b643f3c",
};
const char *const kTextsK5[] = {
    "517c371a929ab012ee95a20843c5f1c2", "3ad7b3e23400ee10b7239e22d45aca4e",
    "f355ec9d0171a4d01356165d2baba6a1",
};
const char *const kTextsK6[] = {
    "2db7aaabca7f62d69df466797c0d63d9",
};
const char *const kTextsK7[] = {
    "1f9b5ae214384c15e43e1d8eee00c31f",
};
const char *const kTextsH[] = {
    "558c793aab09b46bed78431348191060", "177eaaa2cab1df16a6b9a372d7d4846a",
    "882dc10b0792be579a745c3f38010642", "a20798b12481284f77cee67ce5e25f2b",
    "7f33fa925c9ede3f5be2c7ba186a917c", "75f3df352aa887baf8df455188ac853a",
    "f83a306d39c35b6f127a531cd62036ae", "2349ee42a09088a4a590e2c65474cdaf",
    "3586416ac6f2aa1fa7dea351afb8ac1c", "d8717eeb943c292c078429a0ed5a8527",
    "945a4202181abe8c50082a65211ef7c7", "def740c2f6f8bfa8626cea411cf500ce",
    "15c4f39cb53e3bc49c9bb84589ba9398", "d2b30058a58facaa437329c13679c788",
};
// Shares texts with H (two of them) and with K2 (one).
const char *const kTextsN[] = {
    "66a8e3133a047fa7d44968efd3c30720", "def740c2f6f8bfa8626cea411cf500ce",
    "15c4f39cb53e3bc49c9bb84589ba9398", "b61c78140af9d9bcc80ac4a9180c4bf1",
    "1b0eee8c9d7f125572d700a13e4cbdc4", "9f1b5eeda4c059268e1f3b0800c3bf13",
    "b2536fd1edf088aa2ea5fb6d3db28e85", "d1944278729e44386188140c359dc6f9",
    "290056bcb4303d3c53ea7b6aa2a268a7", "bd9d0e51a16d2dfe8ac4d622f4882c08",
    "16b6ea96908c17d4389a5907710a0f4e", "7ad445df21c499637e4e78ab1ffa1ab7",
    "59e311b86223273016a1e70b9c881af2", "d52c5db48882c0c126572a0cdeb5f472",
    "2a3bdd1a6c35eeedbf1a794abfb57b87", "b90eb0b6f572b274e9aa94124ce92fd2",
    "5f731e8f169f6ff914b94c4eac2e6717", "886649dc63aca898ce30a32348192cd5",
    "197e31dcafea7023cc948fea29c50230", "0d636c8d86dafd4f2c337e34e94b1e41",
    "d087b25d96f3f3e9338b0b5ec4fc2aa5", "fd82af26ebbed24f57c4eea8eddf3136",
    "91ab09b8b4d25a08dd0ebe13003e54b5", "93e08b96e19eb89c6ba7e2bf3824c990",
};
const char *const kTextsG[] = {
    "880f8daea46ebd93caad2f4d4cd4a3d1", "5330216b69cfd046abcc209cbc22d07e",
    "eba13e76d02e0a051a36d54a8bb55f33", "5e203cd85b4bc7d81b54d8b407e0f307",
    "05d0e3897cb2b6e08c2952730d2c80c1", "b3577e4eae2ea153c9a426426b02e2c8",
    "e2a8a360a6e094c7fa9f42bf70fa70fd", "4a9a33eea5769ceb9943fea1df17f97f",
    "e768a7c45f8ea390d6091032fdf6dcbe", "e528e0e0353d7b23b5791f39e2dcfd16",
    "17fa28fea6102a81aafe7961aff200da", "6dcc9dad807dac324f1bf859a0a0418c",
    "60d5ffe2d56cfe460f86fa4b91c9ca84", "e055fd8adbacaff7b05b62b9def42238",
    "dab499b9648ed017678128a396c9135b", "71919a6d9f0941debce009d1d1817500",
    "a437bf2802d078cde35dbbf2657fa0c8", "31c3b01106796cd8efc1699712d1b271",
    "0c03df9b73f191c27755c3816343827f", "1f4ac9083b5d13d9650328e1687b2582",
    "2daffeafa8d0fff01b34a1135e7959c5", "4c6f9f1994c1ba27f81c6ccdbbf58c08",
    "10407177c68fc7d1c0213eac1a2c7c30", "2c7c03b790658a6e76436b780ba353ac",
    "e49134ddd959298be16a6a702eb4a7a0", "1f7f13111353aeb49205bb3fc1697dd8",
    "a1a9aad76bd9249595346dc3efbf4c9a", "f9c9ece66510f6a265df472124ff3f17",
};

// The count is deduced from the array reference, so it always matches the number of texts in the
// initializer.
template <int N>
constexpr smsGameGroup group(const char *name, const char *const (&texts)[N])
{
    return smsGameGroup{name, texts, N};
}

}  // namespace

// The position here is the g passed to smsGameGroupHas, in the order of the header comment; for
// example, g = 3 is K2.
const smsGameGroup smsGameGroups[kGameGroupCount] = {
    group("A", kTextsA),   group("P", kTextsP),   group("M", kTextsM),   group("K2", kTextsK2),
    group("K3", kTextsK3), group("K4", kTextsK4), group("K5", kTextsK5), group("K6", kTextsK6),
    group("K7", kTextsK7), group("H", kTextsH),   group("N", kTextsN),   group("G", kTextsG),
};

bool smsGameGroupHas(int g, const AString &md5Text)
{
    // The length check makes the 32-byte compare read only inside md5Text. An index outside
    // 0..kGameGroupCount-1, or text of any other length such as 31 characters, answers false
    // without a scan.
    if (g < 0 || g >= kGameGroupCount || md5Text.length() != 32)
        return false;
    const smsGameGroup &group = smsGameGroups[g];
    // A linear scan; the largest group, G, holds 28 texts.
    for (int i = 0; i < group.count; ++i)
        if (std::memcmp(group.texts[i], md5Text.constData(), 32) == 0)
            return true;
    return false;
}
