#pragma once
// File and letter sizes as the window shows them, in Russian units of 1024:
// "512 Б", "12,3 КБ", "4,5 МБ", "1,2 ГБ".

#include <QString>
#include <cstdint>

namespace quillet {

QString SizeText(std::uint64_t bytes);

}  // namespace quillet
