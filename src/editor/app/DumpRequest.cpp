#include "editor/app/DumpRequest.h"

#include <sstream>

namespace Editor {

	namespace {
		std::string OptionName(const std::string &token)
		{
			const size_t start = token.find_first_not_of('-');
			return start == std::string::npos ? token : token.substr(start);
		}

		template <typename T>
		T ReadNumber(const std::vector<std::string> &positional, size_t index)
		{
			T value = 0;
			if (index < positional.size()) {
				std::istringstream in(positional[index]);
				if (!(in >> value))
					value = 0;
			}
			return value;
		}
	} // namespace

	bool IsNumberToken(const std::string &token)
	{
		std::istringstream in(token);
		double value;
		in >> value;
		return !in.fail() && !in.bad();
	}

	DumpRequest DumpRequest::Parse(const std::vector<std::string> &args)
	{
		DumpRequest request;
		std::vector<std::string> positional;
		// The first value of "o", else of "output": the first word of it, possibly empty.
		const std::string *shortOutput = nullptr, *longOutput = nullptr;
		std::vector<std::string> values;
		values.reserve(args.size());
		for (size_t i = 0; i < args.size(); i++) {
			const std::string &token = args[i];
			if (i == 0 || IsNumberToken(token) || token.empty() || token[0] != '-') {
				positional.push_back(token);
				continue;
			}
			const std::string name = OptionName(token);
			const size_t eq = name.find('=');
			if (eq == std::string::npos) {
				if (name == "dump")
					request.dump = true;
				continue;
			}
			const std::string key = name.substr(0, eq);
			values.push_back(name.substr(eq + 1));
			if (key == "o" && !shortOutput)
				shortOutput = &values.back();
			else if (key == "output" && !longOutput)
				longOutput = &values.back();
		}
		if (const std::string *value = shortOutput ? shortOutput : longOutput) {
			std::istringstream in(*value);
			std::string word;
			in >> word;
			request.output = word;
		}
		request.sectorX = ReadNumber<int32_t>(positional, 1);
		request.sectorY = ReadNumber<int32_t>(positional, 2);
		request.sectorZ = ReadNumber<int32_t>(positional, 3);
		request.systemIndex = ReadNumber<uint32_t>(positional, 4);
		return request;
	}

	DumpRequest DumpRequest::Parse(int argc, char **argv)
	{
		return Parse(std::vector<std::string>(argv, argv + argc));
	}

} // namespace Editor
