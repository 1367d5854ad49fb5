#include "config/RegKey.h"

#include "res/ConfigTexts.h"

namespace vardolin::config {

using namespace platform;

namespace {
Registry& Reg() { return Use<Registry>(); }
}  // namespace

RegistryKey::~RegistryKey()
{
    if (open_)
        Reg().RegCloseKey(key_);
}

bool RegistryKey::Check(long rc)
{
    last_ = rc;
    return rc == ERROR_SUCCESS;
}

bool RegistryKey::OpenKeyReadOnly(const std::string& path)
{
    if (open_)
        CloseKey();
    open_ = Check(Reg().RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, KEY_READ, key_));
    return open_;
}

bool RegistryKey::OpenKey(const std::string& path, bool canCreate)
{
    if (open_)
        CloseKey();
    if (canCreate)
        open_ = Check(Reg().RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, key_));
    else
        open_ = Check(Reg().RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS, key_));
    return open_;
}

bool RegistryKey::ValueExists(const std::string& name)
{
    return open_ && Check(Reg().RegQueryValueExA(key_, name, nullptr));
}

std::optional<RegData> RegistryKey::Read(const std::string& name)
{
    if (!open_)
        return std::nullopt;
    RegData d;
    if (!Check(Reg().RegQueryValueExA(key_, name, &d)))
        return std::nullopt;
    return d;
}

bool RegistryKey::Write(const std::string& name, const RegData& data)
{
    return open_ && Check(Reg().RegSetValueExA(key_, name, data));
}

bool RegistryKey::WriteString(const std::string& name, const std::string& text) { return Write(name, RegString(text)); }

bool RegistryKey::WriteInteger(const std::string& name, std::int32_t value)
{
    return Write(name, RegDword(std::uint32_t(value)));
}

bool RegistryKey::DeleteValue(const std::string& name) { return open_ && Check(Reg().RegDeleteValueA(key_, name)); }

bool RegistryKey::CloseKey()
{
    if (!open_)
        return true;
    open_ = false;
    return Check(Reg().RegCloseKey(key_));
}

std::string RegProblemReason(const platform::RegProblem& problem)
{
    using platform::RegFault;
    const char* text = nullptr;
    switch (problem.fault) {
    case RegFault::Unreadable: return problem.detail;
    case RegFault::LoneSurrogate: text = res::sRegLoneSurrogate; break;
    case RegFault::OddUtf16Length: text = res::sRegOddUtf16Length; break;
    case RegFault::NotRegedit5: text = res::sRegNotRegedit5; break;
    case RegFault::KeyWithoutBracket: text = res::sRegKeyWithoutBracket; break;
    case RegFault::EmptyKeyName: text = res::sRegEmptyKeyName; break;
    case RegFault::ValueOutsideKey: text = res::sRegValueOutsideKey; break;
    case RegFault::NameWithoutQuote: text = res::sRegNameWithoutQuote; break;
    case RegFault::NotKeyOrValue: text = res::sRegNotKeyOrValue; break;
    case RegFault::EqualsMissing: text = res::sRegEqualsMissing; break;
    case RegFault::TextWithoutQuote: text = res::sRegTextWithoutQuote; break;
    case RegFault::AfterClosingQuote: text = res::sRegAfterClosingQuote; break;
    case RegFault::BadDword: text = res::sRegBadDword; break;
    case RegFault::BadHexType: text = res::sRegBadHexType; break;
    case RegFault::ColonMissing: text = res::sRegColonMissing; break;
    case RegFault::ContinuedAtEnd: text = res::sRegContinuedAtEnd; break;
    case RegFault::BadHexByte: text = res::sRegBadHexByte; break;
    case RegFault::OddTextLength: text = res::sRegOddTextLength; break;
    case RegFault::UnknownType: text = res::sRegUnknownType; break;
    }
    return text != nullptr ? res::Format(res::Tr(text), {problem.detail}) : problem.detail;
}

std::string RegFailureText(long code)
{
    Registry& r = Reg();
    if (code == ERROR_BADDB) {
        if (auto p = r.RegLoadProblem())
            return res::Format(res::Tr(res::sRegistryNotOverwritten),
                               {p->file, std::to_string(p->line), RegProblemReason(*p)});
    }
    std::string text = r.RegLastErrorText();
    if (text.empty())
        text = res::Format(res::Tr(res::sRegistryErrorCode), {std::to_string(code)});
    return text;
}

}  // namespace vardolin::config
