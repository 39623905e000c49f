// The generated object types, enumerations and registration, run through the library's public API.
#include "TestRecords.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <thread>

using namespace orvextest;
using namespace std::chrono_literals;

namespace {

// One complete service per test. The roots are shared with the operations object, so a test can
// change their data between two runs, and they must stand before `operations`, which is
// initialised from them.
struct Api
{
	std::shared_ptr<TestQuery> query = std::make_shared<TestQuery>();
	std::shared_ptr<TestMutation> mutation = std::make_shared<TestMutation>();
	std::shared_ptr<TestSubscription> subscription = std::make_shared<TestSubscription>();
	orvex::Operations operations { query, mutation, subscription };

	// Resolves without request state and with an empty operation name, then blocks on the future.
	// Failures inside the request come back as an "errors" part of the text, which is what the
	// tests compare.
	std::string run(std::string_view document, std::string_view variablesJson = {}) const
	{
		return response::toJSON(
			operations.resolve(nullptr, peg::parseString(document), "", variables(variablesJson))
				.get());
	}

	// Variables for the tests, built as the server builds them from JSON.
	static response::Value variables(std::string_view json);
};

// A minimal reader for the flat variable documents the tests use.
struct JsonReader
{
	// Only a view: the characters must stay alive until reading is over.
	std::string_view text;
	std::size_t pos = 0;

	void skip()
	{
		while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n'))
		{
			++pos;
		}
	}

	// Reads one value by its first character and leaves `pos` just behind it, calling itself for
	// members and elements. It relies on well-formed input. In {"in": 5} the key ends at index 5,
	// the colon is stepped over, the number is read at index 7, and the brace at index 8 ends the
	// map.
	response::Value value()
	{
		skip();
		// The checked access throws when the text ends where a value should begin.
		const char c = text.at(pos);
		if (c == '{')
		{
			++pos;
			response::Value map(response::Type::Map);
			skip();
			// An empty map must be caught here, because the loop below starts by reading a key.
			if (text[pos] == '}')
			{
				++pos;
				return map;
			}
			for (;;)
			{
				// A key is an ordinary string value, so the same function reads it and the text is
				// then moved out.
				auto key = value().release<response::StringType>();
				skip();
				++pos; // ':'
				map.emplace_back(std::move(key), value());
				skip();
				// Steps over one character in either case: a closing brace ends the map, and a
				// comma leads to the next key.
				if (text[pos++] == '}')
				{
					return map;
				}
			}
		}
		if (c == '[')
		{
			++pos;
			response::Value list(response::Type::List);
			skip();
			// As with maps, the empty list is handled first, since the loop expects an element at
			// once.
			if (text[pos] == ']')
			{
				++pos;
				return list;
			}
			for (;;)
			{
				list.emplace_back(value());
				skip();
				if (text[pos++] == ']')
				{
					return list;
				}
			}
		}
		if (c == '"')
		{
			// The string ends at the next quote. Escape sequences are not interpreted, so the
			// documents must not contain them.
			const auto end = text.find('"', pos + 1);
			response::Value s { std::string(text.substr(pos + 1, end - pos - 1)) };
			pos = end + 1;
			return s;
		}
		if (text.substr(pos, 4) == "null")
		{
			pos += 4;
			return {};
		}
		if (text.substr(pos, 4) == "true")
		{
			pos += 4;
			return response::Value(true);
		}
		if (text.substr(pos, 5) == "false")
		{
			pos += 5;
			return response::Value(false);
		}
		// A number runs up to the next comma, bracket, brace or blank, so it has to stand inside a
		// list or an object.
		const auto end = text.find_first_of(",]} ", pos);
		const auto number = std::string(text.substr(pos, end - pos));
		pos = end;
		// The decimal point alone decides the type: 120 becomes an integer and 1.5 a
		// floating-point value.
		if (number.find('.') != std::string::npos)
		{
			return response::Value(std::stod(number));
		}
		return response::Value(std::stoi(number));
	}
};

response::Value Api::variables(std::string_view json)
{
	// No text means a request without variables, which is an empty map. The reader itself needs at
	// least one character.
	if (json.empty())
	{
		return response::Value(response::Type::Map);
	}
	return JsonReader { json }.value();
}

// Joins the messages without a separator, so a single error gives exactly its own message and a
// second one would make an equality check fail.
std::string errorText(const service::schema_exception& ex)
{
	std::string text;
	for (const auto& error : ex.getStructuredErrors())
	{
		text += error.message;
	}
	return text;
}

// GraphQL notation of a type's fields: "name: Type, other(arg: Type): Type".
std::string describeFields(const schema::ObjectType& type)
{
	std::string text;
	for (const auto& field : type.fields())
	{
		// The separator goes in front of each field but the first, so the result has no trailing
		// comma.
		if (!text.empty())
		{
			text += ", ";
		}
		text += field->name();
		if (!field->args().empty())
		{
			text += "(";
			for (std::size_t i = 0; i < field->args().size(); ++i)
			{
				const auto& arg = field->args()[i];
				// Types are held through weak pointers, so the caller must keep the schema alive
				// while its fields are described.
				text += (i ? ", " : "") + std::string(arg->name()) + ": "
					+ arg->type().lock()->typeString();
			}
			text += ")";
		}
		text += ": " + field->type().lock()->typeString();
	}
	return text;
}

} // namespace

// Every object type of the API, its fields in schema order and their wraps.
TEST(SchemaObjectTypes, RegisteredFieldsMatchTheApi)
{
	// Holds the object types other than the three roots. Field order, nullability marks and list
	// wraps are part of the compared text, so a reordered field fails as surely as a renamed one.
	const std::map<std::string, std::string> expected {
		{ "ClickInfo", "bpm: Int, sign: String, precount: String, offset: Int" },
		{ "Config", "name: String, value: String" },
		{ "Folder", "id: ID!, name: String, color: String" },
		{ "Group",
			"id: ID!, name: String, volume: Int, volume_aux: Int, color: String, default: Boolean" },
		{ "Instrument", "id: ID!, name: String, color: String, default: Boolean" },
		{ "Media", "id: ID!, name: String, format: Int, length_sec: Int" },
		{ "MetaInfo", "name: String, content: String" },
		{ "Metronome", "bpm: Float, metrica: String" },
		{ "Net", "ssid: String, known: Boolean, power: Int" },
		{ "NetStatus",
			"wireless: Boolean, hotspot: Boolean, ssid_connected: String, ip: String, "
			"wifi_networks: [Net]" },
		{ "Pdf", "id: ID!, instrument: Instrument, name: String, sync: [PdfSync]" },
		{ "PdfSync", "id: ID!, time: Int, page: Int" },
		{ "PlayerData",
			"project_id: ID, metronome: Metronome, duration: Int, progress: Int, "
			"transition: Boolean, id_scena: ID, index_slot: Int, status: PlayerStatus" },
		{ "Playlist", "id: ID!, name: String, projects: [Project]" },
		{ "Project",
			"id: ID!, name: String, last_modified: String, length_sec: Int, tracks: [Track], "
			"loop_video: Boolean, media: Media, has_midi: Boolean, lyrics: [MetaInfo], "
			"chords: [MetaInfo], midi_name: String, scores: [Pdf], click_info: ClickInfo, "
			"start_offset_millis: Int, end_offset_millis: Int, shared: Boolean, folder: Folder" },
		{ "Scena",
			"id: ID!, name: String, media: Media, slots: [Slot], length: Int, "
			"link_type: LinkType, delay: Int" },
		{ "Show", "id: ID!, name: String, scenes: [Scena], length: Int" },
		{ "Slot",
			"id: ID!, type: SlotType, project: Project, media: Media, length: Int, "
			"metronome: Metronome, name: String, autoplay: Boolean, transition_len: Int" },
		{ "SysStatus",
			"space_left: Int, total_space: Int, orvex_sw_version: String, orvex_code: String, "
			"usb_audio: Boolean" },
		{ "Track",
			"id: ID!, name: String, last_modified: String, length_sec: Int, aux: Boolean, "
			"output: [Boolean], extra_output: [Boolean], volume: Int, stereo_track_id: ID, "
			"stereo_pos: String, mute: Boolean, solo: Boolean, group: Group, "
			"wavepoints: [WavePoint], exportable: Boolean, output_device: Int" },
		{ "WavePoint", "time: Int, val_pos: Float, val_neg: Float" },
	};
	// Together with the total of 24 below, which is these 21 plus three roots, this rules out a
	// type that is missing from the schema; the lookup in the loop rules out an extra one.
	ASSERT_EQ(21u, expected.size());

	const auto schema = orvex::GetSchema();
	EXPECT_FALSE(schema->supportsIntrospection());

	std::size_t objectTypes = 0;
	for (const auto& [name, type] : schema->types())
	{
		// The schema also lists other kinds, such as enumerations. The cast below is valid only
		// for objects.
		if (type->kind() != introspection::TypeKind::OBJECT)
		{
			continue;
		}
		++objectTypes;
		const auto& object = static_cast<const schema::ObjectType&>(*type);
		for (const auto& field : object.fields())
		{
			EXPECT_TRUE(field->description().empty()) << name << "." << field->name();
			EXPECT_FALSE(field->deprecationReason()) << name << "." << field->name();
		}
		// The roots are counted and checked for descriptions above, but their signatures are
		// compared separately further down.
		if (name == "Query" || name == "Mutation" || name == "Subscription")
		{
			continue;
		}
		const auto it = expected.find(std::string(name));
		ASSERT_NE(it, expected.end()) << "unexpected type " << name;
		EXPECT_EQ(it->second, describeFields(object)) << name;
	}
	EXPECT_EQ(24u, objectTypes);

	// The roots come from the same file: spot-check their size and a few signatures.
	const auto& query = static_cast<const schema::ObjectType&>(*schema->LookupType("Query"));
	const auto& mutation = static_cast<const schema::ObjectType&>(*schema->LookupType("Mutation"));
	// Compares addresses: the root must be the very object registered under that name, not an
	// equal one.
	EXPECT_EQ(schema->queryType().get(), &query);
	EXPECT_EQ(schema->mutationType().get(), &mutation);
	EXPECT_EQ(23u, query.fields().size());
	EXPECT_EQ(88u, mutation.fields().size());
	EXPECT_EQ("playerState: PlayerData", describeFields(*schema->subscriptionType()));
	EXPECT_EQ("id_media: ID!", std::string(query.findField("mediaProjects")->args()[0]->name())
			+ ": " + query.findField("mediaProjects")->args()[0]->type().lock()->typeString());
	// Pins the order at two places, the 83rd and the last of 88 fields, so a field inserted or
	// moved earlier in the list is noticed.
	EXPECT_EQ("seek", mutation.fields()[82]->name());
	EXPECT_EQ("closeRestore", mutation.fields().back()->name());

	// The enumerations keep their declaration order.
	const auto& playerStatus = static_cast<const schema::EnumType&>(*schema->LookupType("PlayerStatus"));
	ASSERT_EQ(4u, playerStatus.enumValues().size());
	EXPECT_EQ("EOS", playerStatus.enumValues()[3].value);
}

TEST(SchemaObjectTypes, IntrospectionFieldsAreRefused)
{
	Api api;
	for (const auto* document : { "{ __schema { types { name } } }", "{ __type(name: \"Project\") { name } }" })
	{
		const auto result = api.run(document);
		// The text must begin with the errors. A response that starts with "data" would mean the
		// request was executed.
		EXPECT_EQ(0u, result.find("{\"errors\":[")) << document << " -> " << result;
	}
	// The type name of the root is still answered, although introspection of the schema is
	// refused.
	EXPECT_EQ(R"({"data":{"__typename":"Query"}})", api.run("{ __typename }"));
}

TEST(SchemaObjectTypes, BareConfigAnswersItsTypeNameAndFailsEachField)
{
	Api api;
	// The plain generated type is used, with no record behind it, so its getters are the defaults
	// that report themselves as not implemented.
	api.query->configs = { std::make_shared<obj::Config>() };

	// Both fields fail independently and stay null, while the type name is still served. Columns
	// count from 1, so `name` starts at 24 and `value` at 29; the path uses the alias `c` and the
	// list index 0.
	EXPECT_EQ(R"({"data":{"c":[{"__typename":"Config","name":null,"value":null}]},"errors":[)"
			  R"({"message":"Field error name: name unknown error: Config::getName is not implemented",)"
			  R"("locations":[{"line":1,"column":24}],"path":["c",0,"name"]},)"
			  R"({"message":"Field error name: value unknown error: Config::getValue is not implemented",)"
			  R"("locations":[{"line":1,"column":29}],"path":["c",0,"value"]}]})",
		api.run("{c: configs{__typename name value}}"));
}

TEST(SchemaObjectTypes, BareTypesFailWithTheirOwnGetterNames)
{
	Api api;
	api.query->scenes = { std::make_shared<obj::Scena>() };
	const auto result = api.run("{ scenes { __typename link_type } }");
	EXPECT_NE(std::string::npos, result.find(R"("__typename":"Scena","link_type":null)")) << result;
	// The getter keeps the underscore of the field: link_type becomes getLink_type, with only the
	// first letter raised.
	EXPECT_NE(std::string::npos, result.find("Scena::getLink_type is not implemented")) << result;
}

TEST(SchemaObjectTypes, RecordsServeTheirDataThroughNestedTypes)
{
	Api api;
	auto track = std::make_shared<RecTrack>();
	// Records hold the plain id. In responses it appears in Base64, so "7" is served as "Nw==" and
	// "12" as "MTI=".
	track->id = "7";
	// A missing element must come out as null in its own place, without shortening the list. The
	// null wave point below checks the same for objects.
	track->output = { true, std::nullopt, false };
	track->wavepoints = { std::make_shared<RecWavePoint>(500), nullptr };
	auto project = std::make_shared<RecProject>();
	project->id = "12";
	project->name = "Song";
	project->tracks = { track };
	api.query->projects = { project };

	EXPECT_EQ(R"({"data":{"project":{"__typename":"Project","id":"MTI=","name":"Song","media":null,)"
			  R"("tracks":[{"__typename":"Track","id":"Nw==","output":[true,null,false],)"
			  R"("wavepoints":[{"__typename":"WavePoint","time":500,"val_pos":0.5},null]}]}}})",
		api.run(R"({ project(id: "MTI=") { __typename id name media { id }
			tracks { __typename id output wavepoints { __typename time val_pos } } } })"));
	// The argument "MTI=" has been decoded by the time the query receives it.
	EXPECT_EQ(idOf("12"), api.query->lastProjectId);

	// Changes the record that is already being served. The next request has to show the new state,
	// and a list without elements has to be [] and not null.
	track->output.clear();
	track->wavepoints.clear();
	EXPECT_EQ(R"({"data":{"projects":[{"tracks":[{"output":[],"wavepoints":[]}]}]}})",
		api.run("{ projects { tracks { output wavepoints { time } } } }"));
}

TEST(SchemaEnumerations, FieldsAreServedAsNames)
{
	Api api;
	auto slot = std::make_shared<RecSlot>();
	slot->id = "3";
	slot->type = orvex::SlotType::BLANK;
	// Its type is never set, which is served as null without an error, unlike the invalid number
	// used further down.
	auto empty = std::make_shared<RecSlot>();
	empty->id = "4";
	auto scena = std::make_shared<RecScena>();
	scena->id = "1";
	scena->linkType = orvex::LinkType::STOP;
	scena->slots = { slot, empty };
	api.query->scenes = { scena };

	EXPECT_EQ(R"({"data":{"scenes":[{"link_type":"STOP","slots":[{"type":"BLANK"},{"type":null}]}]}})",
		api.run("{ scenes { link_type slots { type } } }"));

	// A number outside the enumeration fails its field instead of reading past the names.
	slot->type = static_cast<orvex::SlotType>(7);
	const auto result = api.run("{ scenes { slots { type } } }");
	// Both slots read null here, but for different reasons, so the message is checked as well.
	EXPECT_NE(std::string::npos, result.find(R"("slots":[{"type":null},{"type":null}])")) << result;
	EXPECT_NE(std::string::npos, result.find("not a valid SlotType value")) << result;
}

TEST(SchemaEnumerations, PlayerStatusIsDeliveredAsItsName)
{
	Api api;
	auto state = std::make_shared<RecPlayerData>();
	state->status = orvex::PlayerStatus::EOS;
	api.subscription->state = state;

	std::vector<std::string> delivered;
	// The callback runs once per delivery and stores the finished response. The query is parsed
	// once and resolved again for each event.
	api.operations.subscribe(
		{ nullptr, peg::parseString("subscription { playerState { __typename status project_id } }"),
			"", response::Value(response::Type::Map) },
		[&](std::future<response::Value> result) { delivered.push_back(response::toJSON(result.get())); });
	api.operations.deliver("playerState");
	// The same object is changed between the events, so the second response proves that the state
	// is read at delivery and not at subscription.
	state->status = orvex::PlayerStatus::STOP;
	api.operations.deliver("playerState");

	ASSERT_EQ(2u, delivered.size());
	EXPECT_EQ(R"({"data":{"playerState":{"__typename":"PlayerData","status":"EOS","project_id":"MTI="}}})",
		delivered[0]);
	EXPECT_EQ(R"({"data":{"playerState":{"__typename":"PlayerData","status":"STOP","project_id":"MTI="}}})",
		delivered[1]);
}

// An enumeration value may come from two places, as a bare name in the document or as a string in
// the JSON variables. The two helpers build one form each, and the accepted and refused cases
// depend on telling them apart.
TEST(SchemaEnumerations, ArgumentConvertersAcceptOnlyExactEnumNames)
{
	auto enumLiteral = [](std::string text) {
		// A bare name in the document has a value type of its own, apart from strings.
		response::Value value(response::Type::EnumValue);
		value.set<response::StringType>(std::move(text));
		return value;
	};
	auto variableString = [](std::string text) {
		response::Value value { std::move(text) };
		// Marks the string as coming from JSON, which has no notation for enumerations. Without
		// this mark the same text counts as a string literal of the document and is refused.
		value.from_json();
		return value;
	};

	EXPECT_EQ(orvex::LinkType::AUTOPLAY,
		service::ModifiedArgument<orvex::LinkType>::convert(enumLiteral("AUTOPLAY")));
	EXPECT_EQ(orvex::LinkType::LOOP,
		service::ModifiedArgument<orvex::LinkType>::convert(variableString("LOOP")));
	EXPECT_EQ(orvex::LinkType::STOP,
		service::ModifiedArgument<orvex::LinkType>::convert(enumLiteral("STOP")));
	// Both LinkType and PlayerStatus have a STOP; the template argument decides which one the name
	// becomes.
	EXPECT_EQ(orvex::PlayerStatus::STOP,
		service::ModifiedArgument<orvex::PlayerStatus>::convert(enumLiteral("STOP")));
	EXPECT_EQ(orvex::SlotType::MEDIA,
		service::ModifiedArgument<orvex::SlotType>::convert(variableString("MEDIA")));

	// Near misses of valid names and wrong kinds of value. The plain "STOP" string has the right
	// text and differs from an accepted variable only by the missing JSON mark.
	const std::vector<std::pair<response::Value, std::string>> refusedLinkTypes {
		{ enumLiteral("stop"), "lower case" },
		{ variableString("STOP "), "trailing blank" },
		{ variableString(""), "empty" },
		{ response::Value(std::string("STOP")), "string literal of the document" },
		{ response::Value(0), "number" },
		{ response::Value(), "null" },
	};
	for (const auto& [value, label] : refusedLinkTypes)
	{
		try
		{
			service::ModifiedArgument<orvex::LinkType>::convert(value);
			// Reached only when nothing was thrown. It records the failure without leaving the
			// loop, so the remaining cases still run.
			ADD_FAILURE() << label << " was accepted";
		}
		catch (const service::schema_exception& ex)
		{
			EXPECT_EQ("not a valid LinkType value", errorText(ex)) << label;
		}
	}

	try
	{
		service::ModifiedArgument<orvex::SlotType>::convert(response::Value(std::string("MEDIA")));
		ADD_FAILURE() << "a document string literal was accepted";
	}
	catch (const service::schema_exception& ex)
	{
		EXPECT_EQ("not a valid SlotType value", errorText(ex));
	}
	EXPECT_THROW(service::ModifiedArgument<orvex::PlayerStatus>::convert(variableString("Eos")),
		service::schema_exception);
}

TEST(SchemaValidation, RefusesFieldsTheTypesDoNotHave)
{
	Api api;
	// The first four ask for an `id` that the type lacks, and the error must name that type. The
	// last asks for a list of objects without selecting fields from them.
	const std::vector<std::pair<std::string, std::string>> cases {
		{ "{ projects { tracks { wavepoints { id } } } }", "'WavePoint'" },
		{ "{ projects { lyrics { id } } }", "'MetaInfo'" },
		{ "{ projects { click_info { id } } }", "'ClickInfo'" },
		{ "{ scenes { slots { metronome { id } } } }", "'Metronome'" },
		{ "{ netStatus { wifi_networks } }", "'wifi_networks'" },
	};
	for (const auto& [document, mention] : cases)
	{
		const auto result = api.run(document);
		// Errors at the very start, with no data before them, show that the whole request was
		// refused and not just one field.
		EXPECT_EQ(0u, result.find("{\"errors\":[")) << document << " -> " << result;
		EXPECT_NE(std::string::npos, result.find(mention)) << document << " -> " << result;
	}
}

// Blocks one record inside its getter and checks that a copy can still be resolved meanwhile. If
// the copy shared the mutex of its source, it would wait until the release.
TEST(SchemaRecords, CopyResolvesItsOwnDataUnderItsOwnMutex)
{
	struct GatedConfig : RecConfig
	{
		// A promise cannot be copied, so it sits behind a shared pointer to keep the record
		// copyable. It can be fulfilled only once, so a gated record must have its name read a
		// single time.
		std::shared_ptr<std::promise<void>> entered;
		std::shared_future<void> release;

		using RecConfig::RecConfig;

		FieldResult<std::optional<std::string>> getName(FieldParams&& params) const override
		{
			// Records without a gate pass straight through. The test relies on this for the copy.
			if (entered)
			{
				entered->set_value();
				release.wait();
			}
			return RecConfig::getName(std::move(params));
		}
	};

	auto original = std::make_shared<GatedConfig>("orig", "1");
	// The copy has to be made before the gate is set, otherwise it would take over `entered` and
	// block as well.
	auto copy = std::make_shared<GatedConfig>(*original);
	copy->name = "copy";
	copy->value = "2";

	std::promise<void> releasePromise;
	original->entered = std::make_shared<std::promise<void>>();
	original->release = releasePromise.get_future().share();
	// Fetched before the thread starts, so the main thread has something to wait on whenever the
	// getter arrives.
	auto entered = original->entered->get_future();

	Api first;
	first.query->configs = { original };
	Api second;
	second.query->configs = { copy };

	// The original's getter holds the original's mutex until released.
	auto blocked = std::async(std::launch::async, [&] { return first.run("{ configs { name } }"); });
	// From here on the original is known to be inside its getter, so the next request truly
	// overlaps with it.
	entered.wait();

	auto fromCopy = std::async(std::launch::async, [&] { return second.run("{ configs { name value } }"); });
	const bool copyFinished = fromCopy.wait_for(10s) == std::future_status::ready;
	// The release must come before the assertion. A failed assertion leaves the test, and the
	// destructors of these futures wait for their threads, which would then never finish.
	releasePromise.set_value();

	ASSERT_TRUE(copyFinished) << "the copy waited for the original's mutex";
	EXPECT_EQ(R"({"data":{"configs":[{"name":"copy","value":"2"}]}})", fromCopy.get());
	EXPECT_EQ(R"({"data":{"configs":[{"name":"orig"}]}})", blocked.get());

	// Assignment copies the record's fields only; each object keeps its own resolvers.
	RecConfig a { "a", "1" };
	RecConfig b { "b", "2" };
	b = a;
	EXPECT_EQ("a", b.name);
	// Different addresses after the assignment: the data was taken over, the resolver table was
	// not.
	EXPECT_NE(&a.resolvers(), &b.resolvers());
}

// Many slots point to the same few records, so threads meet on the same mutexes at different
// depths of the tree. The result of each run must equal the one obtained by a single thread.
TEST(SchemaRecords, ManyThreadsResolveSharedNestedRecords)
{
	auto media = std::make_shared<RecMedia>("9");
	auto metronome = std::make_shared<RecMetronome>();
	auto project = std::make_shared<RecProject>();
	project->id = "1";
	project->name = "Shared";
	project->media = media;
	for (int t = 0; t < 3; ++t)
	{
		auto track = std::make_shared<RecTrack>();
		track->id = std::to_string(10 + t);
		track->output = { true, false };
		for (int w = 0; w < 5; ++w)
		{
			track->wavepoints.push_back(std::make_shared<RecWavePoint>(w * 250));
		}
		project->tracks.push_back(track);
	}

	Api api;
	for (int s = 0; s < 2; ++s)
	{
		auto show = std::make_shared<RecShow>();
		show->id = std::to_string(100 + s);
		for (int c = 0; c < 3; ++c)
		{
			auto scena = std::make_shared<RecScena>();
			scena->id = std::to_string(200 + c);
			scena->linkType = orvex::LinkType::AUTOPLAY;
			for (int l = 0; l < 4; ++l)
			{
				auto slot = std::make_shared<RecSlot>();
				slot->id = std::to_string(300 + l);
				slot->type = orvex::SlotType::PROJECT;
				// Two shows of three scenes with four slots each make 24 references to this one
				// project, and the list of projects adds two more.
				slot->project = project;
				slot->metronome = metronome;
				slot->media = media;
				scena->slots.push_back(slot);
			}
			show->scenes.push_back(scena);
		}
		api.query->shows.push_back(show);
	}
	// The same object twice in one list, so a single request also returns to a record it has
	// already served.
	api.query->projects = { project, project };

	constexpr auto document = R"({ shows { id scenes { id link_type slots { id type
		project { id name media { id name } tracks { id name output wavepoints { time val_pos } } }
		metronome { bpm metrica } media { id } } } } projects { name tracks { id } } })";
	const auto expected = api.run(document);
	// A faulty reference text would make the comparison below meaningless, since the threads would
	// merely repeat the same error.
	ASSERT_EQ(std::string::npos, expected.find("errors")) << expected;

	constexpr int threads = 16;
	constexpr int rounds = 10;
	std::vector<std::future<int>> workers;
	for (int i = 0; i < threads; ++i)
	{
		workers.push_back(std::async(std::launch::async, [&] {
			// Workers only count matches, and the main thread does the checking. Sixteen threads
			// with ten rounds give 160 resolutions.
			int same = 0;
			for (int r = 0; r < rounds; ++r)
			{
				same += api.run(document) == expected ? 1 : 0;
			}
			return same;
		}));
	}
	for (auto& worker : workers)
	{
		// The bounded wait turns a deadlock into a reported failure at this point.
		ASSERT_EQ(std::future_status::ready, worker.wait_for(120s)) << "resolution deadlocked";
		EXPECT_EQ(rounds, worker.get());
	}
	// One object resolves one field at a time, however many threads ask for it.
	EXPECT_EQ(1, project->maxInFlight.load());
}

// The root classes and input records are generated from the same file; these check the parts of
// their resolvers that the generator writes: argument reading and the input conversions.
TEST(SchemaRoots, DefaultsNameTheirGetterOrApply)
{
	Api api;
	// The message names the getter after the field `you`, while the label, the path and column 3
	// belong to the alias `y`.
	EXPECT_EQ(R"({"data":{"y":null},"errors":[{"message":"Field error name: y unknown error: )"
			  R"(Query::getYou is not implemented","locations":[{"line":1,"column":3}],"path":["y"]}]})",
		api.run("{ y: you }"));
	// Mutation fields use the prefix "apply" where query fields use "get".
	const auto result = api.run("mutation { stop }");
	EXPECT_NE(std::string::npos,
		result.find("Field error name: stop unknown error: Mutation::applyStop is not implemented"))
		<< result;
	EXPECT_EQ(R"({"data":{"__typename":"Mutation"}})", api.run("mutation { __typename }"));
}

TEST(SchemaRoots, ArgumentsReachTheApplyConverted)
{
	Api api;
	// "MQ==" and "Mg==" are "1" and "2" in Base64. The null between them must keep its place, so
	// three entries arrive and the middle one is empty.
	EXPECT_EQ(R"({"data":{"deleteBlockProjects":3}})",
		api.run(R"(mutation { deleteBlockProjects(project_ids: ["MQ==", null, "Mg=="]) })"));
	ASSERT_EQ(3u, api.mutation->projectIds.size());
	EXPECT_EQ(idOf("1"), api.mutation->projectIds[0]);
	EXPECT_FALSE(api.mutation->projectIds[1]);
	EXPECT_EQ(idOf("2"), api.mutation->projectIds[2]);
	// An omitted optional argument arrives as empty, which is distinct from false.
	EXPECT_FALSE(api.mutation->delMedia);

	api.run(R"(mutation { deleteBlockProjects(project_ids: [], del_media: true) })");
	EXPECT_TRUE(api.mutation->projectIds.empty());
	EXPECT_EQ(true, api.mutation->delMedia);

	// Remembers the count so that the refused request can be shown not to have reached the method;
	// "!!" is not valid Base64.
	const auto calls = api.mutation->calls;
	const auto refused = api.run(R"(mutation { deleteBlockProjects(project_ids: ["!!"]) })");
	EXPECT_NE(std::string::npos, refused.find("Invalid argument: project_ids error: ")) << refused;
	EXPECT_EQ(calls, api.mutation->calls);
}

// Arguments must be converted before the mutex of the root is taken. One mutation is held inside
// its method, and a second with a bad argument has to be answered while the first still waits.
TEST(SchemaRoots, RejectedArgumentsNeverWaitForTheResolverMutex)
{
	struct GatedMutation : TestMutation
	{
		// Mutable because the overridden method is const but has to fulfil the promise.
		mutable std::promise<void> entered;
		std::shared_future<void> release;

		FieldResult<std::optional<bool>> applyStop(FieldParams&&) const override
		{
			entered.set_value();
			release.wait();
			return true;
		}
	};

	auto mutation = std::make_shared<GatedMutation>();
	std::promise<void> releasePromise;
	mutation->release = releasePromise.get_future().share();
	orvex::Operations operations { std::make_shared<TestQuery>(), mutation,
		std::make_shared<TestSubscription>() };
	auto run = [&](std::string_view document) {
		return response::toJSON(operations
									.resolve(nullptr, peg::parseString(document), "",
										response::Value(response::Type::Map))
									.get());
	};

	// The first mutation holds the Mutation root's mutex inside its apply.
	auto blocked = std::async(std::launch::async, [&] { return run("mutation { stop }"); });
	// Waits until the first mutation is inside its method, so the second cannot simply overtake
	// it.
	mutation->entered.get_future().wait();

	auto refused = std::async(std::launch::async,
		[&] { return run(R"(mutation { deleteBlockProjects(project_ids: ["!!"]) })"); });
	const bool refusedAtOnce = refused.wait_for(10s) == std::future_status::ready;
	// Released before the assertion for the same reason as above: leaving early would wait for a
	// thread that nothing wakes.
	releasePromise.set_value();

	ASSERT_TRUE(refusedAtOnce) << "a rejected argument waited for the resolver mutex";
	const auto result = refused.get();
	EXPECT_NE(std::string::npos, result.find("Invalid argument: project_ids error: ")) << result;
	EXPECT_EQ(R"({"data":{"stop":true}})", blocked.get());
	// The gated stop does not touch the counter, so zero means that the refused call never got
	// into its method.
	EXPECT_EQ(0, mutation->calls);
}

// One schema serves every operations object alive at once; once the last one is gone the
// schema goes with it, and the next operations object builds a complete one again.
TEST(SchemaAssembly, SchemaIsSharedWhileHeldAndBuiltAgainAfterwards)
{
	// A weak pointer can observe the schema without prolonging its life. A shared one would make
	// the check for expiry fail.
	std::weak_ptr<schema::Schema> first;
	{
		Api a;
		Api b;
		first = a.operations.schema();
		// The pointers from lock() are temporaries that vanish with the statement, so they do not
		// hold the schema beyond the block.
		EXPECT_EQ(first.lock(), b.operations.schema());
		EXPECT_EQ(first.lock(), orvex::GetSchema());
	}
	EXPECT_TRUE(first.expired());

	Api again;
	EXPECT_EQ(again.operations.schema(), orvex::GetSchema());
	// Checks the rebuilt schema for its full set of mutation fields, since a second build could
	// succeed and yet be incomplete.
	EXPECT_EQ(88u,
		static_cast<const schema::ObjectType&>(*again.operations.schema()->LookupType("Mutation"))
			.fields()
			.size());
	EXPECT_EQ(R"({"data":{"__typename":"Query"}})", again.run("{ __typename }"));
}

// Follows input objects from JSON variables into the typed records, and separates three cases: a
// record that is absent, one that is present but empty, and one with single members set.
TEST(SchemaRoots, InputRecordsConvertMemberByMember)
{
	Api api;
	constexpr auto updateTrack = R"(mutation ($in: TrackData) { updateTrack(id: "MQ==", input: $in) })";

	// Covers a null inside a list, a null member, a plain number and an encoded id in one record;
	// "Mw==" decodes to "3".
	api.run(updateTrack, R"({"in": {"output": [true, null, false], "name": null, "volume": 5, "group_id": "Mw=="}})");
	ASSERT_TRUE(api.mutation->trackData);
	const auto& track = *api.mutation->trackData;
	ASSERT_TRUE(track.output);
	EXPECT_EQ((std::vector<std::optional<bool>> { true, std::nullopt, false }), *track.output);
	EXPECT_FALSE(track.name);
	EXPECT_EQ(5, track.volume);
	EXPECT_EQ(idOf("3"), track.group_id);
	// A member that is left out reads the same as one given as null, such as `name` above.
	EXPECT_FALSE(track.extra_output);

	api.run(updateTrack, R"({"in": {}})");
	// An empty object still produces a record, only with its members unset.
	ASSERT_TRUE(api.mutation->trackData);
	EXPECT_FALSE(api.mutation->trackData->volume);

	api.run(updateTrack);
	// Without the variable there is no record at all, and the one from the previous call must not
	// linger.
	EXPECT_FALSE(api.mutation->trackData);

	// Messages nest from the outside in: first the argument, then the member that failed. A value
	// that is not an object fails before any member is read, so it names only the argument.
	const std::vector<std::pair<std::string, std::string>> refused {
		{ R"({"in": {"volume": "x"}})", "Invalid argument: input error: Invalid argument: volume error: " },
		{ R"({"in": {"stereo_pos": 5}})", "Invalid argument: input error: Invalid argument: stereo_pos error: " },
		{ R"({"in": 5})", "Invalid argument: input error: not an object" },
	};
	for (const auto& [variables, message] : refused)
	{
		// Taken anew for each case, so that a refused input which still reached the method is
		// pinned to its own variables.
		const auto calls = api.mutation->calls;
		const auto result = api.run(updateTrack, variables);
		EXPECT_NE(std::string::npos, result.find(message)) << variables << " -> " << result;
		EXPECT_EQ(calls, api.mutation->calls) << variables;
	}

	constexpr auto addArray = R"(mutation ($in: IdArray) { addArrayToPlaylist(id: "MQ==", input: $in) { id } })";
	// An empty list and a null list must stay distinguishable: the first gives a list without
	// entries, the second no list.
	api.run(addArray, R"({"in": {"ids": []}})");
	ASSERT_TRUE(api.mutation->idArray && api.mutation->idArray->ids);
	EXPECT_TRUE(api.mutation->idArray->ids->empty());
	api.run(addArray, R"({"in": {"ids": null}})");
	ASSERT_TRUE(api.mutation->idArray);
	EXPECT_FALSE(api.mutation->idArray->ids);

	constexpr auto updateSlot = R"(mutation ($in: SlotData) { updateSlot(id: "MQ==", input: $in) })";
	// The 120 is read as an integer, so this also checks that a floating-point member accepts
	// whole numbers.
	api.run(updateSlot, R"({"in": {"metronome_bpm": 120, "metronome_metrica": "3/4"}})");
	ASSERT_TRUE(api.mutation->slotData);
	EXPECT_EQ(120.0, api.mutation->slotData->metronome_bpm);
	EXPECT_EQ("3/4", api.mutation->slotData->metronome_metrica);
	const auto bpmText = api.run(updateSlot, R"({"in": {"metronome_bpm": "x"}})");
	EXPECT_NE(std::string::npos,
		bpmText.find("Invalid argument: input error: Invalid argument: metronome_bpm error: "))
		<< bpmText;
}
