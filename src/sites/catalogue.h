// The stand-in sites' sample catalogue: every book, category and search the
// stand-in servers answer with, built deterministically once per process.
//
// Tests ask the catalogue what a page should hold ("which books does a search
// for K on source N list, in which order", "how many pages has category C")
// instead of hard-coding counts. All texts are GBK, like every text of the
// program.
//
// Keywords (UTF-8 here; GBK on the wire as each site expects):
//
//   source 0 (知轩藏书, the site matches title or author, ASCII letters
//   without case; ten entries to a result page)
//     雪夜行舟    1 hit                          one page, no 尾页 link
//     夜航 西行   1 hit (a title with a space)   one page
//     青铜        4 hits (3 titles, 1 author)    one page, no 尾页 link
//     ab          2 hits (AB星球日志, ab小镇物语) one page; the program keeps
//                                                only ab小镇物语 (case counts)
//     星河        23 hits                         3 pages (尾页 = 3)
//
//   source 1 (奇书网, the site matches title, author or introduction; ten
//   to a result page; titles highlighted with <font color='red'>)
//     玲珑 1 · 剑歌 7 (one with an empty author) · 海棠 9 · 青云 10 ·
//     苍穹 11 · 明月 20 · 烽火 21 · 江湖 35 (3 of them only in the
//     introduction, so scope 0 lists 32)
//
//   source 2 (久久小说, the title form matches titles, the author form
//   authors; ten to a result page; keywords of at least two characters)
//     title form: 山河故人 1 · 长安 9 · 归途 10 · 风起 25 · 烟火 30 · 千秋 31
//     author form: 墨香居士 1 · 柳下风 9 · 长安 2 (长安旧人)
//     砚台 (1 title hit) and 孤帆远影 (2 title hits): a result of one page,
//     answered without a pager (the program lists the answer's own entries)
//     断章残篇: 3 title hits, answered with the pager but without the
//     hit-count sentence (the program says 匹配失败… and lists nothing)
//
//   source 3 (听涛书库, a site no built-in source knows: the site matches
//   title or author; ten to a result page)
//     听涛夜话 1 · 潮声 13 (12 titles, 1 author) · 渔火 3
//
// Categories (books, listing pages; ten books to a page):
//   source 0: /sort/23 75 (8) · /sort/25 25 (3) · /sort/26 365 (37) ·
//             /sort/27 14 (2, page links only, no 尾页 link) · /sort/28 6 (1) ·
//             /sort/29 50 (5) · /sort/55 115 (12)
//   source 1: /xuanhuan/ 365 (37) · /xianxia/ 115 (12) · /yanqing/ 7 (1) ·
//             /dushi/ 20 (2) · /lishi/ 21 (3) · /youxi/ 45 (5) ·
//             /kehuan/ 10 (1) · /meiwen/ 35 (4)
//   source 2: /txt/Chuanyue/ 201 (21) · /txt/Lsjs/ 0 (1) · /txt/Qinggan/ 9 (1)
//             · /txt/Young/ 10 (1) · /txt/Xuanhuan/ 11 (2) · /txt/dushi/ 200
//             (20) · /txt/tiexue/ 37 (4) · /txt/Juben/ 25 (3)
//   source 3: /shelf/gufeng 57 (6) · /shelf/xuanyi 23 (3) · /shelf/weilai 10
//             (1) · /shelf/qingxiaoshuo 4 (1)
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrune::sites {

enum class CoverKind {
    png,     // a PNG picture
    jpeg,    // a JPEG picture
    broken,  // the address answers 404 with an HTML page
    none,    // the book page carries no cover markup at all
};

enum class FileKind { rar, txt };

struct Book {
    int source = 0;
    int id = 0;          // post number (source 0) or page number of the book (from source * 1000 + 1001)
    int category = 0;    // index into the source's category table
    std::string title;   // as the program shows it
    std::string author;  // may be empty (one 奇书网 book)
    std::string size;
    std::string date;
    std::string publisher;           // 知轩藏书 only
    std::string introduction;        // what the user should see once cleaned
    std::string introductionMarkup;  // as the pages carry it (entities, credits, tags)
    CoverKind cover = CoverKind::png;
    int coverForm = 1;        // 知轩藏书: 1 <img src=… title="点击查看原图" >, 2 the link form
    bool dateWrapped = true;  // 久久小说 listings: "[发布于" date "]"
    FileKind file = FileKind::rar;
    std::size_t textBytes = 0;  // length of the book's .txt text
};

struct Category {
    int source = 0;
    int index = 0;
    std::string path;          // "/sort/23", "/xuanhuan/", "/txt/Chuanyue/"
    std::vector<int> bookIds;  // in listing order
    bool lastPageLink = true;  // 知轩藏书: false shows page links only
};

enum class SearchForm { keyword, title, author };

class Catalogue {
public:
    static const Catalogue& get();

    static constexpr int pageSize = 10;

    const std::vector<Book>& books(int source) const { return books_[source]; }
    const Book* findBook(int source, int id) const;
    // By title as the file names carry it (GBK).
    const Book* findBookByTitle(int source, std::string_view title) const;

    // The number of sources: 知轩藏书, 奇书网, 久久小说 and 听涛书库 (which
    // only a descriptor file makes a source of the program).
    static constexpr int sourceCount = 4;

    // What the stand-in site itself answers for keyword (GBK), in page order:
    // source 0 title or author (ASCII without case), source 1 title, author
    // or introduction, source 2 title (SearchForm::title) or author
    // (SearchForm::author), source 3 title or author.
    std::vector<const Book*> siteSearch(int source, std::string_view keyword,
                                        SearchForm form = SearchForm::keyword) const;
    // Result pages of a site search (0 when there is no hit).
    static int pageCount(std::size_t hits) { return static_cast<int>((hits + pageSize - 1) / pageSize); }
    // The 久久小说 keywords whose answer carries no pager (a result of one
    // page), and the one whose answer carries the pager but not the
    // hit-count sentence.
    bool answeredWithoutPager(std::string_view keyword) const;
    bool answeredWithoutHitCount(std::string_view keyword) const;

    // The rows the program lists for a search of keyword with scope (0 title
    // or author, 1 title, 2 author), in order: the site's hits filtered the
    // way each source's search filters them (case-sensitive, on the cleaned
    // title); for 久久小说 the title search's rows, then the author search's,
    // nothing for a keyword under four bytes or one answered without a hit
    // count.
    std::vector<const Book*> expectedRows(int source, std::string_view keyword, int scope) const;

    const std::vector<Category>& categories(int source) const { return categories_[source]; }
    const Category* findCategory(int source, std::string_view path) const;
    int categoryPageCount(int source, int category) const;
    // Books of listing page page (from 1); empty past the last page.
    std::vector<const Book*> categoryPage(int source, int category, int page) const;

    // The text of a book's .txt file (GBK).
    std::string bookText(const Book& book) const;

private:
    Catalogue();
    std::vector<Book> books_[sourceCount];
    std::vector<Category> categories_[sourceCount];
};

}  // namespace kestrune::sites
