#include "game/ParallelCborDecoder.h"

#include "core/JsonUtils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace {

	// Pieces below this many bytes are not worth a thread of their own.
	constexpr size_t kMinPieceSize = size_t(256) << 10;

	// The head of one CBOR data item.
	struct Head {
		int major = 0;
		uint64_t value = 0; // the argument: a length, a count or the value itself
		size_t size = 0; // bytes of the head
	};

	bool ReadHead(const unsigned char *data, size_t size, size_t at, Head &head)
	{
		if (at >= size)
			return false;
		const unsigned char first = data[at];
		head.major = first >> 5;
		const int info = first & 0x1f;
		size_t extra = 0;
		if (info < 24)
			head.value = uint64_t(info);
		else if (info <= 27)
			extra = size_t(1) << (info - 24);
		else
			return false; // reserved, or an indefinite length: left to the library's own loader
		if (extra > size - at - 1)
			return false;
		if (extra) {
			head.value = 0;
			for (size_t i = 0; i < extra; ++i)
				head.value = head.value << 8 | data[at + 1 + i];
		}
		head.size = 1 + extra;
		return true;
	}

	// The end of the item at at, with no recursion and no more than maxDepth levels of arrays and
	// maps; false for anything this pass does not take for certain.
	bool SkipItem(const unsigned char *data, size_t size, size_t at, size_t maxDepth, size_t &end)
	{
		std::vector<uint64_t> open; // items still to come in each open container
		do {
			if (!open.empty())
				--open.back();
			Head head;
			if (!ReadHead(data, size, at, head))
				return false;
			at += head.size;
			switch (head.major) {
			case 0:
			case 1:
				break;
			case 2:
			case 3:
				if (head.value > size - at)
					return false;
				at += size_t(head.value);
				break;
			case 4:
			case 5: {
				// Every item takes a byte at least: a count beyond the bytes left is a lie.
				const uint64_t items = head.major == 4 ? head.value : head.value * 2;
				if (head.value > size - at || (head.major == 5 && items < head.value))
					return false;
				if (open.size() + 1 > maxDepth)
					return false;
				open.push_back(items);
				break;
			}
			case 6:
				return false; // tags
			default: // simple values and floats; the head carried the payload
				break;
			}
			while (!open.empty() && open.back() == 0)
				open.pop_back();
		} while (!open.empty());
		end = at;
		return true;
	}

	// What the decoding threads do: decode each piece on its own.
	struct Piece {
		std::string_view bytes; // one whole item, within the source or within own
		std::string own; // a synthesised array or map around a run of elements or members
		Json value;
		bool ok = false;
	};

	// How a large container is put together from pieces.
	struct Node {
		bool isObject = false;
		uint64_t count = 0; // elements or members
		int piece = -1; // a leaf: the value of this piece
		struct Part {
			int batch = -1; // a piece whose elements (members) are appended (merged)
			std::string key; // for a child of an object
			std::unique_ptr<Node> child;
		};
		std::vector<Part> parts;
	};

	class Planner {
	public:
		Planner(const unsigned char *data, size_t size, size_t pieceSize) :
			m_data(data), m_size(size), m_pieceSize(pieceSize) {}

		std::vector<Piece> pieces;

		// The plan of the item in [begin, end), which lies depth levels deep; null for what the
		// pass does not take.
		std::unique_ptr<Node> Plan(size_t begin, size_t end, size_t depth)
		{
			auto node = std::make_unique<Node>();
			Head head;
			if (!ReadHead(m_data, m_size, begin, head))
				return nullptr;
			const bool container = head.major == 4 || head.major == 5;
			if (!container || end - begin < m_pieceSize) {
				// Checked here, so that no piece is nested deeper than the loaders accept (the
				// library's decoder recurses) and nothing follows the document.
				size_t itemEnd;
				if (!SkipItem(m_data, m_size, begin, JsonUtils::kMaxJsonDepth - depth, itemEnd) || itemEnd != end)
					return nullptr;
				node->piece = AddPiece(begin, end);
				return node;
			}
			if (depth + 1 > JsonUtils::kMaxJsonDepth)
				return nullptr;
			node->count = head.value;
			node->isObject = head.major == 5;
			size_t at = begin + head.size;
			size_t runStart = at, runCount = 0;
			auto closeRun = [&] {
				if (runCount == 0)
					return;
				Node::Part part;
				part.batch = AddBatch(node->isObject, runCount, runStart, at);
				node->parts.push_back(std::move(part));
				runCount = 0;
			};
			for (uint64_t i = 0; i < head.value; ++i) {
				const size_t itemStart = at;
				std::string key;
				size_t valueStart = at;
				if (node->isObject) {
					Head keyHead;
					if (!ReadHead(m_data, m_size, at, keyHead) || keyHead.major != 3 || keyHead.value > m_size - at - keyHead.size)
						return nullptr;
					key.assign(reinterpret_cast<const char *>(m_data + at + keyHead.size), size_t(keyHead.value));
					valueStart = at + keyHead.size + size_t(keyHead.value);
				}
				size_t valueEnd;
				if (!SkipItem(m_data, m_size, valueStart, JsonUtils::kMaxJsonDepth - depth - 1, valueEnd) || valueEnd > end)
					return nullptr;
				if (valueEnd - valueStart >= m_pieceSize) {
					at = itemStart;
					closeRun();
					Node::Part part;
					part.key = std::move(key);
					part.child = Plan(valueStart, valueEnd, depth + 1);
					if (!part.child)
						return nullptr;
					node->parts.push_back(std::move(part));
					at = valueEnd;
					runStart = at;
					continue;
				}
				if (runCount == 0)
					runStart = itemStart;
				++runCount;
				at = valueEnd;
				if (at - runStart >= m_pieceSize)
					closeRun();
			}
			closeRun();
			if (at != end)
				return nullptr;
			return node;
		}

	private:
		int AddPiece(size_t begin, size_t end)
		{
			Piece piece;
			piece.bytes = std::string_view(reinterpret_cast<const char *>(m_data + begin), end - begin);
			pieces.push_back(std::move(piece));
			return int(pieces.size()) - 1;
		}

		// A piece holding count consecutive elements (members) of [begin, end) as an array (map).
		int AddBatch(bool object, size_t count, size_t begin, size_t end)
		{
			Piece piece;
			const unsigned char major = object ? 0xa0 : 0x80;
			piece.own.push_back(char(major | 27));
			for (int shift = 56; shift >= 0; shift -= 8)
				piece.own.push_back(char((uint64_t(count) >> shift) & 0xff));
			piece.own.append(reinterpret_cast<const char *>(m_data + begin), end - begin);
			pieces.push_back(std::move(piece));
			return int(pieces.size()) - 1;
		}

		const unsigned char *m_data;
		size_t m_size;
		size_t m_pieceSize;
	};

	// A member stored as the library's decoder stores it: a later duplicate replaces the earlier
	// one. Members come in key order from the game's encoder, so the end is the usual place.
	void Store(Json::object_t &object, const std::string &key, Json &&value)
	{
		if (object.empty() || object.rbegin()->first < key) {
			object.emplace_hint(object.end(), key, std::move(value));
			return;
		}
		object[key] = std::move(value);
	}

	// The same for a member taken out of a decoded piece: its node moves over as it is, so that
	// no member is held twice while the document is put together.
	void Store(Json::object_t &object, Json::object_t::node_type &&member)
	{
		const auto at = object.insert(object.end(), std::move(member));
		if (!member.empty()) // a duplicate: the member stays where it was
			at->second = std::move(member.mapped());
	}

	Json Assemble(Node &node, std::vector<Piece> &pieces)
	{
		if (node.piece >= 0)
			return std::move(pieces[size_t(node.piece)].value);
		Json result = node.isObject ? Json::object() : Json::array();
		if (!node.isObject)
			result.get_ref<Json::array_t &>().reserve(size_t(node.count));
		for (Node::Part &part : node.parts) {
			if (part.batch >= 0) {
				Json &batch = pieces[size_t(part.batch)].value;
				if (node.isObject) {
					Json::object_t &object = result.get_ref<Json::object_t &>();
					Json::object_t &members = batch.get_ref<Json::object_t &>();
					while (!members.empty())
						Store(object, members.extract(members.begin()));
				} else {
					for (Json &element : batch.get_ref<Json::array_t &>())
						result.get_ref<Json::array_t &>().push_back(std::move(element));
				}
				batch = Json(); // its vector goes before the next piece's elements come over
			} else if (node.isObject) {
				Store(result.get_ref<Json::object_t &>(), part.key, Assemble(*part.child, pieces));
			} else {
				result.get_ref<Json::array_t &>().push_back(Assemble(*part.child, pieces));
			}
		}
		return result;
	}

} // namespace

bool ParallelCborDecoder::Decode(const unsigned char *data, size_t size, Json &out, unsigned threads)
{
	if (threads == 0)
		threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
	Planner planner(data, size, std::max(kMinPieceSize, size / (threads * 4)));
	std::unique_ptr<Node> plan = planner.Plan(0, size, 0);
	if (!plan)
		return false;
	std::vector<Piece> &pieces = planner.pieces;
	for (Piece &piece : pieces) {
		if (!piece.own.empty())
			piece.bytes = piece.own;
	}

	std::atomic<size_t> next { 0 };
	// Nothing leaves a thread: a piece that fails, out of memory included, is only not ok, and
	// every thread is joined before anything is thrown here.
	auto work = [&]() noexcept {
		for (size_t i = next++; i < pieces.size(); i = next++) {
			Piece &piece = pieces[i];
			try {
				piece.value = Json::from_cbor(piece.bytes.begin(), piece.bytes.end(), true, false);
				piece.ok = !piece.value.is_discarded();
			} catch (...) {
				piece.value = Json();
				piece.ok = false;
			}
		}
	};
	std::vector<std::thread> pool;
	const size_t helpers = std::min<size_t>(threads, pieces.size()) - 1;
	pool.reserve(helpers);
	try {
		for (size_t i = 0; i < helpers; ++i)
			pool.emplace_back(work);
	} catch (const std::system_error &) {
		// No more threads to be had: the ones there (this one at least) do the work.
	}
	work();
	for (std::thread &thread : pool)
		thread.join();
	for (const Piece &piece : pieces) {
		if (!piece.ok)
			return false;
	}
	out = Assemble(*plan, pieces);
	return true;
}

size_t ParallelCborDecoder::EstimateDecodedBytes(const unsigned char *data, size_t size, size_t stopAbove)
{
	// The costs of DecodedCost, item by item.
	constexpr size_t kElement = DecodedCost::kElement, kMember = DecodedCost::kMember, kArray = DecodedCost::kArray,
					 kObject = DecodedCost::kObject, kText = DecodedCost::kText, kBinary = DecodedCost::kBinary,
					 kInPlace = DecodedCost::kInPlace, kBlock = DecodedCost::kBlock;
	constexpr size_t kRoot = DecodedCost::kRoot;
	constexpr uint64_t kIndefinite = UINT64_MAX;
	size_t cost = kRoot;
	auto add = [&cost](uint64_t bytes) { cost = bytes > SIZE_MAX - cost ? SIZE_MAX : cost + size_t(bytes); };
	auto heap = [](uint64_t length) { return length > kInPlace ? length + kBlock : 0; };
	// An open container: the items still to come (or indefinite), and what it is.
	struct Open {
		uint64_t left;
		int major; // 2 or 3: the chunks of a text of indefinite length; 4 an array; 5 a map
		bool keyNext; // a map's next item is a key
	};
	std::vector<Open> open;
	bool finished = false; // the document's item is complete
	// An item is complete: so are the containers it completes.
	auto complete = [&open, &finished] {
		while (!open.empty()) {
			Open &parent = open.back();
			parent.keyNext = !parent.keyNext;
			if (parent.left == kIndefinite || --parent.left > 0)
				return;
			open.pop_back();
		}
		finished = true;
	};
	size_t at = 0;
	while (at < size && cost <= stopAbove && !finished) {
		const unsigned char first = data[at];
		if (first == 0xff && !open.empty() && open.back().left == kIndefinite) {
			++at;
			open.pop_back();
			complete();
			continue;
		}
		const int major = first >> 5;
		const int info = first & 0x1f;
		uint64_t value = 0;
		size_t extra = 0;
		if (info < 24)
			value = uint64_t(info);
		else if (info <= 27)
			extra = size_t(1) << (info - 24);
		else if (info != 31 || major == 0 || major == 1 || major == 6 || major == 7)
			break; // reserved, or a break out of place: the decoder refuses it
		if (extra > size - at - 1)
			break;
		for (size_t i = 0; i < extra; ++i)
			value = value << 8 | data[at + 1 + i];
		at += 1 + extra;
		const bool indefinite = info == 31;
		if (major == 6)
			continue; // a tag: the item that follows stands in its place
		const bool isKey = !open.empty() && open.back().major == 5 && open.back().keyNext;
		const bool isChunk = !open.empty() && (open.back().major == 2 || open.back().major == 3);
		if (isKey)
			add(kMember); // the key's bytes follow with the text
		else if (!open.empty() && open.back().major == 4)
			add(kElement);
		switch (major) {
		case 2:
		case 3:
			if (!isKey && !isChunk)
				add(major == 2 ? kBinary : kText);
			if (indefinite) {
				open.push_back({ kIndefinite, major, false }); // chunks up to the break
				continue;
			}
			if (value > size - at)
				return cost;
			// A chunk's bytes join the text's, which grows by doubling.
			add(isChunk ? 2 * value : (major == 2 && value > 0 ? value + kBlock : heap(value)));
			at += size_t(value);
			complete();
			break;
		case 4:
		case 5: {
			add(major == 4 ? kArray : kObject);
			if (indefinite) {
				open.push_back({ kIndefinite, major, true });
				continue;
			}
			// Every item takes a byte at least: a count beyond the bytes left is a lie.
			if (value > size - at)
				return cost;
			const uint64_t items = major == 4 ? value : value * 2;
			if (items == 0)
				complete();
			else
				open.push_back({ items, major, true });
			break;
		}
		default:
			complete();
			break;
		}
	}
	return cost;
}
