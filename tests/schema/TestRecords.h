// Small record classes and roots for the object-type tests: each derives from its generated
// type and overrides the getters the tests select, the way the library records do.
#pragma once

#include "ClickInfoObject.h"
#include "ConfigObject.h"
#include "FolderObject.h"
#include "GroupObject.h"
#include "InstrumentObject.h"
#include "MediaObject.h"
#include "MetaInfoObject.h"
#include "MetronomeObject.h"
#include "MutationObject.h"
#include "NetObject.h"
#include "NetStatusObject.h"
#include "OrvexSchema.h"
#include "PdfObject.h"
#include "PdfSyncObject.h"
#include "PlayerDataObject.h"
#include "PlaylistObject.h"
#include "ProjectObject.h"
#include "QueryObject.h"
#include "ScenaObject.h"
#include "ShowObject.h"
#include "SlotObject.h"
#include "SubscriptionObject.h"
#include "SysStatusObject.h"
#include "TrackObject.h"
#include "WavePointObject.h"

#include "graphqlservice/GraphQLParse.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvextest {

using namespace graphql;
namespace obj = graphql::orvex::object;
using service::FieldParams;
using service::FieldResult;

// Copies the characters byte for byte, so idOf("12") holds the two bytes 0x31 0x32 and not the
// number 12. An empty text gives an empty id.
inline response::IdType idOf(std::string_view digits)
{
	return response::IdType(digits.begin(), digits.end());
}

// Both levels can be null: an empty optional is a null list, a null pointer is a null element. A
// getter that returns a plain vector fills the optional, so an empty vector answers as an empty
// list and not as null.
template <typename T>
using List = std::optional<std::vector<std::shared_ptr<T>>>;

struct RecConfig : obj::Config
{
	std::string name;
	std::string value;

	RecConfig(std::string n, std::string v)
		: name(std::move(n))
		, value(std::move(v))
	{
	}

	FieldResult<std::optional<std::string>> getName(FieldParams&&) const override { return name; }
	FieldResult<std::optional<std::string>> getValue(FieldParams&&) const override { return value; }
};

struct RecMedia : obj::Media
{
	std::string id;

	explicit RecMedia(std::string i)
		: id(std::move(i))
	{
	}

	FieldResult<response::IdType> getId(FieldParams&&) const override { return idOf(id); }
	FieldResult<std::optional<std::string>> getName(FieldParams&&) const override
	{
		// Derived from the id so that a result shows which record it came from: id "7" gives
		// "media 7".
		return "media " + id;
	}
};

struct RecWavePoint : obj::WavePoint
{
	int time = 0;

	explicit RecWavePoint(int t)
		: time(t)
	{
	}

	FieldResult<std::optional<int>> getTime(FieldParams&&) const override { return time; }
	FieldResult<std::optional<double>> getVal_pos(FieldParams&&) const override
	{
		// The divisor is a double on purpose: a time of 1500 gives 1.5, where an integer division
		// would give 1.
		return time / 1000.0;
	}
};

struct RecTrack : obj::Track
{
	std::string id;
	// The elements are optional themselves, so one list can mix true, false and null.
	std::vector<std::optional<bool>> output;
	// Held as pointers to the generated base type, so a test can put in RecWavePoint or another
	// derived record. The same holds for the pointer members of the records below.
	std::vector<std::shared_ptr<obj::WavePoint>> wavepoints;

	FieldResult<response::IdType> getId(FieldParams&&) const override { return idOf(id); }
	FieldResult<std::optional<std::string>> getName(FieldParams&&) const override
	{
		return "track " + id;
	}
	FieldResult<std::optional<std::vector<std::optional<bool>>>> getOutput(
		FieldParams&&) const override
	{
		return output;
	}
	FieldResult<List<obj::WavePoint>> getWavepoints(FieldParams&&) const override
	{
		return wavepoints;
	}
};

// Counts how many of its getters run at once, to show that one object resolves one field at a time.
struct RecProject : obj::Project
{
	// Goes out as bytes through idOf, while the name below goes out as text.
	std::string id;
	std::string name;
	std::vector<std::shared_ptr<obj::Track>> tracks;
	std::shared_ptr<obj::Media> media;
	// Calls of getName that are running now. It is mutable because the getters are const, and
	// atomic because calls may overlap on different threads.
	mutable std::atomic<int> inFlight { 0 };
	// Highest value inFlight has reached. It stays at 1 when the calls ran one after another and
	// reaches 2 or more once two of them overlapped.
	mutable std::atomic<int> maxInFlight { 0 };

	// Has to be spelled out, because declaring the copy constructor below stops the compiler from
	// supplying a default one.
	RecProject() = default;
	// Written by hand because std::atomic cannot be copied. The copy starts with both counters at
	// zero, and it shares the track and media records with the original since only the pointers
	// are copied. A new member must be added here too, or copies will lack it.
	RecProject(const RecProject& other)
		: obj::Project(other)
		, id(other.id)
		, name(other.name)
		, tracks(other.tracks)
		, media(other.media)
	{
	}

	FieldResult<response::IdType> getId(FieldParams&&) const override { return idOf(id); }
	// Of the getters here only this one updates the counters, so a test has to select the name to
	// measure overlap.
	FieldResult<std::optional<std::string>> getName(FieldParams&&) const override
	{
		const int now = ++inFlight;
		int seen = maxInFlight.load();
		// Raises the maximum without a lock. When the exchange fails, compare_exchange_weak
		// reloads seen, and the loop ends once another call has stored a value at least as high.
		// With now = 2 and a stored 1 it writes 2; with a stored 3 it writes nothing.
		while (now > seen && !maxInFlight.compare_exchange_weak(seen, now))
		{
		}
		// Copied while the call still counts as in flight, so the work lies between the increment
		// and the decrement.
		std::string copy = name;
		--inFlight;
		return copy;
	}
	FieldResult<List<obj::Track>> getTracks(FieldParams&&) const override { return tracks; }
	FieldResult<std::shared_ptr<obj::Media>> getMedia(FieldParams&&) const override
	{
		return media;
	}
};

struct RecMetronome : obj::Metronome
{
	// Default tempo for tests that do not set one; the time signature below is fixed.
	double bpm = 120.0;

	FieldResult<std::optional<double>> getBpm(FieldParams&&) const override { return bpm; }
	FieldResult<std::optional<std::string>> getMetrica(FieldParams&&) const override
	{
		return std::string { "4/4" };
	}
};

struct RecSlot : obj::Slot
{
	std::string id;
	// Left empty, the slot answers its type as null; that is how a test covers a nullable enum.
	std::optional<orvex::SlotType> type;
	// This pointer and the two after it start out null and are handed on as they are, so a test
	// sets just the ones its slot should carry.
	std::shared_ptr<obj::Project> project;
	std::shared_ptr<obj::Metronome> metronome;
	std::shared_ptr<obj::Media> media;

	FieldResult<response::IdType> getId(FieldParams&&) const override { return idOf(id); }
	FieldResult<std::optional<orvex::SlotType>> getType(FieldParams&&) const override
	{
		return type;
	}
	FieldResult<std::shared_ptr<obj::Project>> getProject(FieldParams&&) const override
	{
		return project;
	}
	FieldResult<std::shared_ptr<obj::Media>> getMedia(FieldParams&&) const override
	{
		return media;
	}
	FieldResult<std::shared_ptr<obj::Metronome>> getMetronome(FieldParams&&) const override
	{
		return metronome;
	}
};

struct RecScena : obj::Scena
{
	std::string id;
	std::optional<orvex::LinkType> linkType;
	// Returned in the order the test added them; nothing here sorts or filters.
	std::vector<std::shared_ptr<obj::Slot>> slots;

	FieldResult<response::IdType> getId(FieldParams&&) const override { return idOf(id); }
	FieldResult<List<obj::Slot>> getSlots(FieldParams&&) const override { return slots; }
	FieldResult<std::optional<orvex::LinkType>> getLink_type(FieldParams&&) const override
	{
		return linkType;
	}
};

// Top of the deepest chain of these records: a show holds scenes, a scene holds slots, a slot
// points to a project, and that holds tracks with their wave points. Shared ownership lets one
// record appear in several places of the chain.
struct RecShow : obj::Show
{
	std::string id;
	std::vector<std::shared_ptr<obj::Scena>> scenes;

	FieldResult<response::IdType> getId(FieldParams&&) const override { return idOf(id); }
	FieldResult<List<obj::Scena>> getScenes(FieldParams&&) const override { return scenes; }
};

struct RecPlayerData : obj::PlayerData
{
	std::optional<orvex::PlayerStatus> status;

	FieldResult<std::optional<orvex::PlayerStatus>> getStatus(FieldParams&&) const override
	{
		return status;
	}
	FieldResult<std::optional<response::IdType>> getProject_id(FieldParams&&) const override
	{
		// A fixed id whatever the status is, so a test can compare it with a constant.
		return idOf("12");
	}
};

struct RecNet : obj::Net
{
	std::string ssid;

	explicit RecNet(std::string s)
		: ssid(std::move(s))
	{
	}

	FieldResult<std::optional<std::string>> getSsid(FieldParams&&) const override { return ssid; }
};

struct RecNetStatus : obj::NetStatus
{
	// Starts empty, which answers as an empty list rather than null.
	std::vector<std::shared_ptr<obj::Net>> networks;

	FieldResult<List<obj::Net>> getWifi_networks(FieldParams&&) const override
	{
		return networks;
	}
};

// The query root of the tests: answers whatever lists the test puts in.
struct TestQuery : obj::Query
{
	std::vector<std::shared_ptr<obj::Config>> configs;
	std::vector<std::shared_ptr<obj::Project>> projects;
	std::vector<std::shared_ptr<obj::Show>> shows;
	std::vector<std::shared_ptr<obj::Scena>> scenes;
	std::shared_ptr<obj::NetStatus> netStatus;
	// The id argument of the latest getProject call, empty until the first one. It is mutable
	// because the getter is const, and a plain member without a lock, so read it after the request
	// has finished.
	mutable std::optional<response::IdType> lastProjectId;

	FieldResult<List<obj::Config>> getConfigs(FieldParams&&) const override { return configs; }
	FieldResult<List<obj::Project>> getProjects(FieldParams&&) const override { return projects; }
	FieldResult<List<obj::Show>> getShows(FieldParams&&) const override { return shows; }
	FieldResult<List<obj::Scena>> getScenes(FieldParams&&) const override { return scenes; }
	FieldResult<std::shared_ptr<obj::NetStatus>> getNetStatus(FieldParams&&) const override
	{
		return netStatus;
	}
	FieldResult<std::shared_ptr<obj::Project>> getProject(FieldParams&&,
		response::IdType&& id) const override
	{
		lastProjectId = id;
		// The id does not choose the project: the first entry is returned for every id, or null
		// when the list is empty. Tests check the argument through lastProjectId.
		return projects.empty() ? nullptr : projects.front();
	}
};

// The mutation root of the tests: keeps what the converted arguments were.
struct TestMutation : obj::Mutation
{
	// Each call overwrites the value kept by the one before. An empty value means either that the
	// mutation has not run or that its argument was null; the calls counter tells the two apart.
	mutable std::optional<orvex::TrackData> trackData;
	mutable std::optional<orvex::IdArray> idArray;
	mutable std::optional<orvex::SlotData> slotData;
	mutable std::vector<std::optional<response::IdType>> projectIds;
	mutable std::optional<bool> delMedia;
	// Shared by the four mutations below, so it gives their total and not a count for each.
	mutable int calls = 0;

	// Keeps the converted input only; the id argument is dropped, as in the two mutations that
	// follow.
	FieldResult<std::optional<bool>> applyUpdateTrack(FieldParams&&, response::IdType&&,
		std::optional<orvex::TrackData>&& input) const override
	{
		++calls;
		trackData = std::move(input);
		return true;
	}
	FieldResult<std::optional<bool>> applyUpdateSlot(FieldParams&&, response::IdType&&,
		std::optional<orvex::SlotData>&& input) const override
	{
		++calls;
		slotData = std::move(input);
		return true;
	}
	FieldResult<List<obj::Project>> applyAddArrayToPlaylist(FieldParams&&, response::IdType&&,
		std::optional<orvex::IdArray>&& input) const override
	{
		++calls;
		idArray = std::move(input);
		// An empty list, not null, so the field resolves without any project record.
		return std::vector<std::shared_ptr<obj::Project>> {};
	}
	FieldResult<std::optional<int>> applyDeleteBlockProjects(FieldParams&&,
		std::vector<std::optional<response::IdType>>&& ids,
		std::optional<bool>&& del) const override
	{
		++calls;
		projectIds = std::move(ids);
		delMedia = del;
		// Counts the member because ids has been moved from by now. Null entries count too: "1",
		// null, "3" gives 3.
		return static_cast<int>(projectIds.size());
	}
};

struct TestSubscription : obj::Subscription
{
	// Null until a test sets it, and then the subscription field hands out null.
	std::shared_ptr<obj::PlayerData> state;

	FieldResult<std::shared_ptr<obj::PlayerData>> getPlayerState(FieldParams&&) const override
	{
		return state;
	}
};

} // namespace orvextest
