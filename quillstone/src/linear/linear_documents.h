/*
 * Holds the query and mutation texts as constants, with everything that varies between calls
 * declared as a GraphQL variable. The selections match the readers in linear_decoding: dropping a
 * required field from one makes decoding fail, and dropping an optional one silently reads as
 * none. Adjacent literals join without a separator, so a space at the end of a piece belongs to
 * the document.
 */
#pragma once

// The GraphQL documents the client sends, byte for byte. The fake tracker of
// the tests accepts exactly these.
namespace quillstone::linear_documents {

inline constexpr const char* account = "query GlimmerpadAccount { organization { id name } viewer { id name } }";
// $after is nullable, so the first page can go without a cursor and later ones pass the previous
// endCursor. At 100 per page, 250 teams take three requests.
inline constexpr const char* teams =
    "query GlimmerpadTeams($after: String) { teams(first: 100, after: $after) { nodes { id name key } pageInfo { "
    "hasNextPage endCursor } } }";
// The page sits one level deeper than in teams: nodes and pageInfo are inside team.projects.
inline constexpr const char* projects =
    "query GlimmerpadProjects($team: String!, $after: String) { team(id: $team) { projects(first: 100, after: "
    "$after) { nodes { id name } pageInfo { hasNextPage endCursor } } } }";
inline constexpr const char* issue =
    "query GlimmerpadIssue($id: String!) { issue(id: $id) { id identifier url title description team { id } "
    "project { id } } }";
inline constexpr const char* comment =
    "query GlimmerpadComment($id: String!) { comment(id: $id) { id body url issue { id identifier url title "
    "description team { id } project { id } } } }";
// GraphQL's Int is a signed 32-bit number, which bounds $size at 2,147,483,647; the largest upload
// LinearRemote allows, 268,435,456 bytes, fits.
inline constexpr const char* upload =
    "mutation GlimmerpadUpload($size: Int!, $name: String!) { fileUpload(contentType: \"image/png\", filename: "
    "$name, size: $size, makePublic: false) { success uploadFile { uploadUrl assetUrl headers { key value } } } }";
inline constexpr const char* issueCreate =
    "mutation GlimmerpadIssueCreate($input: IssueCreateInput!) { issueCreate(input: $input) { success issue { id "
    "identifier url title description team { id } project { id } } } }";
inline constexpr const char* issueUpdate =
    "mutation GlimmerpadIssueUpdate($id: String!, $input: IssueUpdateInput!) { issueUpdate(id: $id, input: "
    "$input) { success issue { id identifier url title description team { id } project { id } } } }";
// Selects the whole issue with the comment, because CommentRecord::value() fails without one.
inline constexpr const char* commentCreate =
    "mutation GlimmerpadCommentCreate($input: CommentCreateInput!) { commentCreate(input: $input) { success "
    "comment { id body url issue { id identifier url title description team { id } project { id } } } } }";
inline constexpr const char* commentUpdate =
    "mutation GlimmerpadCommentUpdate($id: String!, $input: CommentUpdateInput!) { commentUpdate(id: $id, input: "
    "$input) { success comment { id body url issue { id identifier url title description team { id } project { "
    "id } } } } }";

}  // namespace quillstone::linear_documents
