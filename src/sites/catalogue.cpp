/*
 * Builds one fixed in-memory catalogue of four sources, each with its books and categories, with
 * every text field in GBK, and answers site queries against it. Catalogue::get makes it once. The
 * constructor feeds a Builder per source its hand-written books in order, then makeCategories
 * fills each category with generated filler books until it holds the count its spec gives. Every
 * field of a book derives from its id, (source + 1) × 1000 + 1 + its index, so findBook and the
 * constructor's last pass find a book by arithmetic. Searches follow per-source matching rules,
 * and bookText produces a book's text at its exact byte length.
 */
#include "sites/catalogue.h"

#include "sites/novel.h"
#include "text/gbk.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace kestrune::sites {
namespace {

using text::gbkFromUtf8;

// Books written out by hand for the searches, per source, in catalogue order.
struct Featured {
    const char8_t* title;
    const char8_t* author;
};

// A family of generated titles: keyword + suffix + number, count of them.
struct Family {
    const char8_t* stem;
    // Titles run from stem + "1" up to stem + count, so a count of 3 gives titles ending in 1, 2
    // and 3.
    int count;
    const char8_t* author;  // nullptr: from the author pool
};

// Filler titles pair a word from this list with one from kWordsB, so 16 × 16 = 256 distinct titles
// come before numbered rounds start.
constexpr std::array<const char8_t*, 16> kWordsA = {u8"孤城", u8"落日", u8"山海", u8"云梦", u8"烟雨", u8"天机",
                                                    u8"龙渊", u8"凤鸣", u8"秋水", u8"寒山", u8"墨竹", u8"北溟",
                                                    u8"南柯", u8"紫陌", u8"流光", u8"沧澜"};
constexpr std::array<const char8_t*, 16> kWordsB = {u8"纪事", u8"传奇", u8"志异", u8"行记", u8"长歌", u8"谣曲",
                                                    u8"笔记", u8"劫数", u8"梦华", u8"旧事", u8"遗篇", u8"残卷",
                                                    u8"秘录", u8"夜谈", u8"浮生", u8"风华"};
// Shared in turn, through pooledAuthor, by families with no fixed author and by fillers.
constexpr std::array<const char8_t*, 12> kAuthors = {u8"南山客", u8"东篱", u8"西窗烛", u8"林深", u8"木子", u8"白石",
                                                     u8"听雨",   u8"半夏", u8"清溪",   u8"晚舟", u8"拾光", u8"远山"};
constexpr std::array<const char8_t*, 6> kOpenings = {u8"少年离乡，踏上漫漫长路。", u8"一座孤城，守着百年的秘密。",
                                                     u8"乱世之中，人人自危。",     u8"她在雨夜里遇见了他。",
                                                     u8"一封旧信，牵出尘封往事。", u8"天下大势，分久必合。"};
constexpr std::array<const char8_t*, 5> kEndings = {u8"且看他如何一步步走向巅峰。", u8"故事由此开始。",
                                                    u8"这是一个关于成长的故事。", u8"命运的齿轮开始转动。",
                                                    u8"谁也没有想到结局会是这样。"};
constexpr std::array<const char8_t*, 4> kPublishers = {u8"书香门第", u8"夜读人", u8"知秋", u8"墨客"};

// Literals are UTF-8 in the source and converted here, so every title, author and text is GBK.
std::string gbk(const char8_t* s) { return gbkFromUtf8(reinterpret_cast<const char*>(s)); }

// What the sites wrap around an introduction: entities (some cut off by the
// sites' own "..." truncation), paragraph tags and credit lines. Each form
// cleans back to the plain introduction.
std::string decorate(const std::string& first, const std::string& second, int form) {
    using namespace text::literals;
    const std::string plain = first + second;
    // The form is the book id modulo 10, so neighbouring books cycle through all ten wrappings. Id
    // 2003 takes form 3, with its first sentence between quote entities.
    switch (form % 10) {
        case 0: return "<p>&nbsp;&nbsp;&nbsp;&nbsp;" + plain;
        case 1: return plain + u8"文本由知轩校对！"_gbk;
        case 2: return "&nbsp;&nbsp;" + plain + "&nbs...";
        case 3: return "&ldquo;" + first + "&rdquo;" + second;
        case 4: return plain + u8"优质订阅书源，收集于网络！"_gbk;
        case 5: return "<p>" + plain + "&hellip;&nbsp";
        case 6: return first + "&mdash;&middot;" + second;
        case 7: return "&NBSP;" + plain + "&nb...";
        case 8: return "<P>" + plain + u8"正版订阅书源，收集于网络！"_gbk;
        default: return "<em>" + first + "</em>" + second + "&nbsp;";
    }
}

std::string twoDigits(int n) {
    char b[8];
    // Zero-padded to two digits, so 7 gives "07".
    std::snprintf(b, sizeof b, "%02d", n);
    return b;
}

// books is how many books the category lists in total, featured ones included; lastPageLink is
// copied to the category as given.
struct CategorySpec {
    const char* path;
    int books;
    bool lastPageLink;
};

// In source 0 the featured category is "/sort/26": its 365 books are the 31 hand-written ones plus
// 334 fillers.
constexpr std::array<CategorySpec, 7> kSource0Categories = {{{"/sort/23", 75, true},
                                                             {"/sort/25", 25, true},
                                                             {"/sort/26", 365, true},
                                                             {"/sort/27", 14, false},
                                                             {"/sort/28", 6, true},
                                                             {"/sort/29", 50, true},
                                                             {"/sort/55", 115, true}}};
constexpr std::array<CategorySpec, 8> kSource1Categories = {{{"/xuanhuan/", 365, true},
                                                             {"/xianxia/", 115, true},
                                                             {"/yanqing/", 7, true},
                                                             {"/dushi/", 20, true},
                                                             {"/lishi/", 21, true},
                                                             {"/youxi/", 45, true},
                                                             {"/kehuan/", 10, true},
                                                             {"/meiwen/", 35, true}}};
// A count of 0, as "/txt/Lsjs/" has, leaves that category empty, though categoryPageCount still
// reports one page for it.
constexpr std::array<CategorySpec, 8> kSource2Categories = {{{"/txt/Chuanyue/", 201, true},
                                                             {"/txt/Lsjs/", 0, true},
                                                             {"/txt/Qinggan/", 9, true},
                                                             {"/txt/Young/", 10, true},
                                                             {"/txt/Xuanhuan/", 11, true},
                                                             {"/txt/dushi/", 200, true},
                                                             {"/txt/tiexue/", 37, true},
                                                             {"/txt/Juben/", 25, true}}};
constexpr std::array<CategorySpec, 4> kSource3Categories = {{{"/shelf/gufeng", 57, true},
                                                             {"/shelf/xuanyi", 23, true},
                                                             {"/shelf/weilai", 10, true},
                                                             {"/shelf/qingxiaoshuo", 4, true}}};
// The category that takes the hand-written books of each source.
constexpr int kFeaturedCategory[Catalogue::sourceCount] = {2, 0, 0, 0};

// ASCII letters without case, everything else exact, stepping GBK characters.
bool containsNoCase(std::string_view haystack, std::string_view needle) {
    return text::findTextNoCase(haystack, needle) > 0;
}

// Collects one source's books in id order, giving each its id and every derived field. The
// hand-written books come first, makeCategories then adds fillers, and take hands the list to the
// catalogue.
class Builder {
public:
    explicit Builder(int source) : source_(source) {}

    Book& add(const std::string& title, const std::string& author) {
        Book b;
        b.source = source_;
        // Ids start at 1001, 2001, 3001 and 4001 and rise by one per book, so a book's index is
        // its id minus the source base minus 1.
        b.id = (source_ + 1) * 1000 + 1 + static_cast<int>(books_.size());
        b.title = title;
        b.author = author;
        const int n = b.id;
        char size[32];
        // For id 2003: 2003 × 37 = 74111, and 74111 modulo 900 is 311, so the size is 0.5 + 3.11 =
        // "3.61 MB".
        std::snprintf(size, sizeof size, "%.2f MB", 0.5 + (n * 37 % 900) / 100.0);
        b.size = size;
        // The year is 2019 plus the source. For id 2003 in source 1, the month is 1 + 2003 mod 12
        // = 12 and the day 1 + 2003 mod 28 = 16, giving "2020-12-16".
        b.date = std::to_string(2019 + source_) + "-" + twoDigits(1 + n % 12) + "-" + twoDigits(1 + n % 28);
        b.publisher = gbk(kPublishers[n % kPublishers.size()]);
        const std::string first = gbk(kOpenings[n % kOpenings.size()]);
        const std::string second = gbk(kEndings[n % kEndings.size()]);
        b.introduction = first + second;
        // The same two sentences give both the plain introduction and its decorated markup, so
        // cleaning the markup has a known result to match.
        b.introductionMarkup = decorate(first, second, n);
        // Ids ending in 7 get a broken cover and ids ending in 9 none. The rest alternate, with
        // odd ids jpeg and even ids png, so 2003 has a jpeg.
        switch (n % 10) {
            case 7: b.cover = CoverKind::broken; break;
            case 9: b.cover = CoverKind::none; break;
            default: b.cover = n % 2 ? CoverKind::jpeg : CoverKind::png;
        }
        // coverForm alternates every two ids: 2003 gives 1001 mod 2 = 1, so form 2.
        b.coverForm = (n / 2) % 2 ? 2 : 1;
        b.dateWrapped = true;
        // Only source 0 (every fifth id) and source 3 (every fourth id) have text files; every
        // other book comes as a rar archive.
        b.file = (source_ == 0 && n % 5 == 0) || (source_ == 3 && n % 4 == 0) ? FileKind::txt : FileKind::rar;
        // Text size runs from 20000 to 38000 bytes in steps of 3000; id 2003 gives 2003 mod 7 = 1,
        // so 23000.
        b.textBytes = 20000 + static_cast<std::size_t>(n % 7) * 3000;
        books_.push_back(std::move(b));
        // The reference points into books_, so it holds only until the next add, whose push_back
        // may move the books. The constructor changes each returned book right away.
        return books_.back();
    }

    Book& add(const char8_t* title, const char8_t* author) { return add(gbk(title), gbk(author)); }

    void addFamily(const Family& f) {
        for (int i = 1; i <= f.count; ++i)
            add(gbk(f.stem) + std::to_string(i), gbk(f.author ? f.author : pooledAuthor()));
    }

    // A generated book that no search keyword of the catalogue finds.
    void addFiller() {
        const int k = fillers_++;
        // Filler k pairs kWordsA[k mod 16] with kWordsB[(k / 16) mod 16]. After 256 fillers a
        // round number is appended, so filler 256 reads like filler 0 followed by "2".
        std::string title = gbk(kWordsA[k % kWordsA.size()]) + gbk(kWordsB[(k / kWordsA.size()) % kWordsB.size()]);
        const int round = k / static_cast<int>(kWordsA.size() * kWordsB.size());
        if (round > 0) title += std::to_string(round + 1);
        add(title, gbk(pooledAuthor()));
    }

    // Leaves the builder empty, after which size() reports 0.
    std::vector<Book> take() { return std::move(books_); }
    std::size_t size() const { return books_.size(); }

private:
    const char8_t* pooledAuthor() { return kAuthors[authorTurn_++ % kAuthors.size()]; }

    int source_;
    int fillers_ = 0;
    std::size_t authorTurn_ = 0;
    std::vector<Book> books_;
};

// Lays out one source's categories in spec order. The featured category lists the already-added
// hand-written books first and needs that many fewer fillers, while every other category gets
// fillers only. Fillers are added as each category fills, so a category's filler ids are
// consecutive.
template <std::size_t N>
std::vector<Category> makeCategories(int source, const std::array<CategorySpec, N>& specs, std::size_t featured,
                                     Builder& builder) {
    std::vector<Category> out;
    for (std::size_t i = 0; i < N; ++i) {
        Category c;
        c.source = source;
        c.index = static_cast<int>(i);
        c.path = specs[i].path;
        c.lastPageLink = specs[i].lastPageLink;
        int need = specs[i].books;
        if (static_cast<int>(i) == kFeaturedCategory[source]) {
            for (std::size_t k = 0; k < featured; ++k)
                c.bookIds.push_back((source + 1) * 1000 + 1 + static_cast<int>(k));
            // A featured count above the spec's count makes need negative, and the loop below then
            // adds nothing.
            need -= static_cast<int>(featured);
        }
        for (int k = 0; k < need; ++k) {
            builder.addFiller();
            // This is the id add gave the book just added, base + 1 + index, whose index is size -
            // 1.
            c.bookIds.push_back((source + 1) * 1000 + static_cast<int>(builder.size()));
        }
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace

Catalogue::Catalogue() {
    // ---- 知轩藏书 -------------------------------------------------------------
    {
        Builder b(0);
        Book& snow = b.add(u8"雪夜行舟", u8"寒江客");
        snow.textBytes = 1536 * 1024;  // big enough to watch a download move
        snow.file = FileKind::txt;
        b.add(u8"夜航 西行", u8"苏木");
        b.add(u8"青铜时代", u8"陆离");
        b.add(u8"青铜门后", u8"陆离");
        b.add(u8"青铜古镜", u8"沈舟");
        b.add(u8"大漠孤烟", u8"青铜居士");
        b.add(u8"AB星球日志", u8"林一");
        b.add(u8"ab小镇物语", u8"林二");
        b.addFamily({u8"星河旅人", 20, nullptr});
        b.add(u8"麦浪", u8"星河散人");
        b.add(u8"听潮", u8"星河散人");
        b.add(u8"观澜", u8"星河散人");
        // Everything added so far counts as featured: 31 books here, all placed in category 2.
        const std::size_t featured = b.size();
        categories_[0] = makeCategories(0, kSource0Categories, featured, b);
        books_[0] = b.take();
    }
    // ---- 奇书网 ---------------------------------------------------------------
    {
        Builder b(1);
        b.add(u8"七窍玲珑心", u8"白露");
        b.add(u8"长夜剑歌", u8"寒衣");
        b.add(u8"剑歌行", u8"寒衣");
        // Its cover is then set to png whatever its id would give.
        b.add(u8"剑歌问天", u8"").cover = CoverKind::png;  // the entry without an author
        b.add(u8"北境剑歌", u8"霜降");
        b.add(u8"剑歌如梦", u8"霜降");
        b.add(u8"剑歌残卷", u8"霜降");
        b.add(u8"孤舟", u8"剑歌散人");
        b.addFamily({u8"海棠录", 9, nullptr});
        b.addFamily({u8"青云志", 10, nullptr});
        b.addFamily({u8"苍穹之下", 11, nullptr});
        b.add(u8"明月照明月", u8"云岫");
        b.addFamily({u8"明月楼", 19, nullptr});
        b.addFamily({u8"烽火连城", 21, nullptr});
        b.add(u8"江湖 夜话", u8"老刀");
        b.addFamily({u8"江湖行", 29, nullptr});
        b.add(u8"刀客", u8"江湖夜雨");
        b.add(u8"酒客", u8"江湖夜雨");
        for (int i = 0; i < 3; ++i) {
            Book& only = b.add(gbk(kWordsA[i]) + gbk(u8"客栈"), gbk(u8"无名"));
            // The prefix goes on both the plain and the decorated introduction so the two still
            // match. In the markup it lands ahead of any tag the markup starts with.
            only.introduction = gbk(u8"初入江湖的少年，") + only.introduction;
            only.introductionMarkup = gbk(u8"初入江湖的少年，") + only.introductionMarkup;
        }
        // 114 hand-written books here, so category 0 adds 251 fillers to reach 365.
        const std::size_t featured = b.size();
        categories_[1] = makeCategories(1, kSource1Categories, featured, b);
        books_[1] = b.take();
    }
    // ---- 久久小说 -------------------------------------------------------------
    {
        Builder b(2);
        // This is the only book with dateWrapped false; all others keep the builder's true.
        b.add(u8"山河故人", u8"顾北").dateWrapped = false;
        b.addFamily({u8"长安客栈", 9, nullptr});
        b.addFamily({u8"归途", 10, nullptr});
        b.add(u8"风起 青萍", u8"晚舟");
        b.addFamily({u8"风起时", 24, nullptr});
        b.addFamily({u8"人间烟火", 30, nullptr});
        b.addFamily({u8"千秋岁", 31, nullptr});
        b.add(u8"砚台记事", u8"墨香居士");
        b.addFamily({u8"柳岸闲话", 9, u8"柳下风"});
        b.add(u8"东风寄语", u8"长安旧人");
        b.add(u8"西窗夜话", u8"长安旧人");
        b.addFamily({u8"孤帆远影", 2, nullptr});
        b.addFamily({u8"断章残篇", 3, nullptr});
        // 123 hand-written books, so category 0 adds 78 fillers to reach 201.
        const std::size_t featured = b.size();
        categories_[2] = makeCategories(2, kSource2Categories, featured, b);
        books_[2] = b.take();
    }
    // ---- 听涛书库 -------------------------------------------------------------
    {
        Builder b(3);
        b.add(u8"听涛夜话", u8"江上客");
        b.addFamily({u8"潮声阁", 12, nullptr});
        b.add(u8"海角", u8"潮声客");
        b.add(u8"渔火孤舟", u8"江上客");
        b.add(u8"江枫渔火", u8"晚舟");
        b.add(u8"渔火人家", u8"白石");
        // 17 hand-written books, so category 0 adds 40 fillers to reach 57.
        const std::size_t featured = b.size();
        categories_[3] = makeCategories(3, kSource3Categories, featured, b);
        books_[3] = b.take();
    }
    for (int s = 0; s < sourceCount; ++s)
        for (const Category& c : categories_[s])
            for (int id : c.bookIds) books_[s][id - (s + 1) * 1000 - 1].category = c.index;
}

const Catalogue& Catalogue::get() {
    // Built on the first call only, and initialised once even under concurrent first calls; every
    // later call returns the same catalogue.
    static const Catalogue catalogue;
    return catalogue;
}

const Book* Catalogue::findBook(int source, int id) const {
    if (source < 0 || source >= sourceCount) return nullptr;
    const auto& list = books_[source];
    // The index is computed as a long before the range check. In source 1, id 2003 gives index 2,
    // while id 1999 gives -2 and so nullptr.
    const long index = static_cast<long>(id) - (source + 1) * 1000 - 1;
    if (index < 0 || index >= static_cast<long>(list.size())) return nullptr;
    return &list[static_cast<std::size_t>(index)];
}

const Book* Catalogue::findBookByTitle(int source, std::string_view title) const {
    if (source < 0 || source >= sourceCount) return nullptr;
    // The first book in build order with exactly this title wins.
    for (const Book& b : books_[source])
        if (b.title == title) return &b;
    return nullptr;
}

std::vector<const Book*> Catalogue::siteSearch(int source, std::string_view keyword, SearchForm form) const {
    std::vector<const Book*> out;
    if (keyword.empty() || source < 0 || source >= sourceCount) return out;
    for (const Book& b : books_[source]) {
        bool hit = false;
        // Source 0 matches title or author with ASCII case folded, and source 1 also looks in the
        // plain introduction. Source 3 matches title or author exactly. Source 2 looks in a single
        // field: the author for an author search, the title otherwise.
        switch (source) {
            case 0: hit = containsNoCase(b.title, keyword) || containsNoCase(b.author, keyword); break;
            case 1:
                hit = text::containsText(b.title, keyword) || text::containsText(b.author, keyword) ||
                      text::containsText(b.introduction, keyword);
                break;
            case 3: hit = text::containsText(b.title, keyword) || text::containsText(b.author, keyword); break;
            default:
                hit = form == SearchForm::author ? text::containsText(b.author, keyword)
                                                 : text::containsText(b.title, keyword);
        }
        if (hit) out.push_back(&b);
    }
    return out;
}

bool Catalogue::answeredWithoutPager(std::string_view keyword) const {
    using namespace text::literals;
    // Both keywords belong to source 2: one is the stem of its two-book family, the other the
    // start of a title.
    return keyword == u8"孤帆远影"_gbk || keyword == u8"砚台"_gbk;
}

bool Catalogue::answeredWithoutHitCount(std::string_view keyword) const {
    using namespace text::literals;
    // The stem of source 2's three-book family.
    return keyword == u8"断章残篇"_gbk;
}

std::vector<const Book*> Catalogue::expectedRows(int source, std::string_view keyword, int scope) const {
    std::vector<const Book*> out;
    if (source == 2) {
        // Keywords under four bytes, two GBK characters, give no rows; neither does the keyword
        // answered without a hit count.
        if (keyword.size() < 4 || answeredWithoutHitCount(keyword)) return out;
        // Scope 0 lists title matches then author matches, so a book matching both appears in both
        // parts. Scope 1 takes titles only and scope 2 authors only.
        if (scope == 0 || scope == 1) out = siteSearch(2, keyword, SearchForm::title);
        if (scope == 0 || scope == 2) {
            auto more = siteSearch(2, keyword, SearchForm::author);
            out.insert(out.end(), more.begin(), more.end());
        }
        return out;
    }
    for (const Book* b : siteSearch(source, keyword)) {
        // Matching here is exact in title and author. Source 0's case-folded hits and source 1's
        // introduction-only hits are therefore left out of the rows.
        const bool inTitle = text::containsText(b->title, keyword);
        const bool inAuthor = text::containsText(b->author, keyword);
        if ((scope == 0 && (inTitle || inAuthor)) || (scope == 1 && inTitle) || (scope == 2 && inAuthor))
            out.push_back(b);
    }
    return out;
}

const Category* Catalogue::findCategory(int source, std::string_view path) const {
    if (source < 0 || source >= sourceCount) return nullptr;
    for (const Category& c : categories_[source])
        if (c.path == path) return &c;
    return nullptr;
}

int Catalogue::categoryPageCount(int source, int category) const {
    if (source < 0 || source >= sourceCount) return 0;
    const auto& list = categories_[source];
    if (category < 0 || category >= static_cast<int>(list.size())) return 0;
    // At least one page is reported, even for an empty category; an unknown source or category
    // gives 0.
    return std::max(1, pageCount(list[category].bookIds.size()));
}

std::vector<const Book*> Catalogue::categoryPage(int source, int category, int page) const {
    std::vector<const Book*> out;
    if (source < 0 || source >= sourceCount) return out;
    const auto& list = categories_[source];
    if (category < 0 || category >= static_cast<int>(list.size()) || page < 1) return out;
    const auto& ids = list[category].bookIds;
    // Pages count from 1: page 2 starts at index pageSize, and a page past the end gives an empty
    // list.
    const std::size_t from = static_cast<std::size_t>(page - 1) * pageSize;
    for (std::size_t i = from; i < ids.size() && i < from + pageSize; ++i) out.push_back(findBook(source, ids[i]));
    return out;
}

std::string Catalogue::bookText(const Book& book) const {
    using namespace text::literals;
    // The text opens with the title line, an author line and the plain introduction, each followed
    // by CRLF.
    std::string out = book.title + "\r\n" + u8"作者："_gbk + book.author + "\r\n\r\n" + book.introduction + "\r\n\r\n";
    const std::string para = u8"　　夜色沉沉，远处传来几声犬吠。他推开窗，看见院中的老槐树在风里轻轻摇晃。"_gbk;
    // Headings as real books have them: volumes of ten chapters, each
    // chapter numbered in Chinese with a title.
    for (int chapter = 1; out.size() < book.textBytes; ++chapter) {
        // A volume heading opens chapters 1, 11, 21 and so on; chapter 11 gives volume number 11 /
        // 10 + 1 = 2.
        if (chapter % 10 == 1) out += text::gbkFromUtf8("第" + chineseNumber(chapter / 10 + 1) + "卷 风雪") + "\r\n";
        out += text::gbkFromUtf8("第" + chineseNumber(chapter) + "章 夜归") + "\r\n";
        for (int i = 0; i < 8; ++i) out += para + "\r\n";
    }
    out.resize(book.textBytes);
    // Never end on the lead byte of a double-byte character.
    std::size_t i = 0, last = 0;
    while (i < out.size()) {
        last = i;
        // The walk finds where the last whole or partial character starts, stepping one or two
        // bytes at a time as charLength reports.
        i += text::charLength(out, i);
    }
    // If that start is the final byte and it is 0x80 or above, its second byte was cut off. The
    // lone lead byte becomes a space, which keeps the size unchanged.
    if (!out.empty() && last == out.size() - 1 && static_cast<unsigned char>(out[last]) >= 0x80) out[last] = ' ';
    return out;
}

}  // namespace kestrune::sites
