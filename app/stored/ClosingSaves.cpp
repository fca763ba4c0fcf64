#include "app/stored/ClosingSaves.h"

#include "platform/Errors.h"

namespace quillet {

bool TClosingSaves::Run(const std::vector<ClosingSave>& saves, const Ask& ask) {
  for (const ClosingSave& step : saves) {
    try {
      step.save();
    } catch (const Exception& error) {
      if (!ask(error.Message(), step.keepsLetter)) return false;
    }
  }
  return true;
}

std::string CloseAnywayQuestion(bool letterLost) {
  return letterLost ? "Закрыть программу всё равно? Набранное письмо будет потеряно."
                    : "Закрыть программу всё равно? То, что не удалось сохранить, будет "
                      "потеряно.";
}

}  // namespace quillet
