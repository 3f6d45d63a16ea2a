// The source check's report in a reader's words: the steps, what each looked
// for, the outcomes and the reasons in Chinese (UTF-8), for the window. The
// headless report (table and JSON) keeps its own words; these are a reading
// of the same StepReport.
//
// Reasons come in a few forms: a request's failure as the transport words
// it ("connection refused", "timed out after 30 s", "HTTP 404", …) and the
// check's own ("no book listed", …). A form not known here has no Chinese
// words; the window then shows the reason as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "health/source_check.h"

namespace kestrune::health {

// The step's source's name; "程序更新" for the update page.
std::string sourceWords(const StepReport& step);
// 分类列表, 书籍详情, 封面, 下载链接, 下载文件, 搜索, 更新页; another step as it is.
std::string stepWords(std::string_view step);
// What the step looked for on its page: 页数, 书目, 封面地址, 封面图片, …
std::string lookedForWords(const StepReport& step);
// 正常, 未匹配, 失败, 跳过.
std::string outcomeWords(Outcome outcome);
// The reason in Chinese; nullopt for a reason of a form not known here.
std::optional<std::string> reasonWords(std::string_view reason);

}  // namespace kestrune::health
