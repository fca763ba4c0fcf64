/*
 * Runs each close-time save in turn, gathering the messages of those that raise Exception, and
 * asks only when some failed; the two helpers pick the Russian heading and question shown with
 * those messages.
 */
#include "app/stored/ClosingSaves.h"

#include "platform/Errors.h"

namespace quillet {

bool TClosingSaves::Run(const std::vector<ClosingSave>& saves, const Ask& ask) {
  std::vector<std::string> reasons;
  bool letterLost = false;
  for (const ClosingSave& step : saves) {
    try {
      step.save();
    } catch (const Exception& error) {
      reasons.push_back(error.Message());
      // Stays true once any failed save kept the letter.
      letterLost = letterLost || step.keepsLetter;
    }
  }
  return reasons.empty() || ask(reasons, letterLost);
}

std::string CloseSaveFailedLine(std::size_t files) {
  return files == 1 ? "Не удалось сохранить файл:" : "Не удалось сохранить файлы:";
}

std::string CloseAnywayQuestion(bool letterLost) {
  return letterLost ? "Закрыть программу всё равно? Набранное письмо будет потеряно."
                    : "Закрыть программу всё равно? То, что не удалось сохранить, будет "
                      "потеряно.";
}

}  // namespace quillet
