<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_HK">
<context>
    <name>AppState</name>
    <message>
        <source>Already checked in at %1</source>
        <translation>%1 已簽到</translation>
    </message>
    <message>
        <source>Card number %1 could be any of the cards %2 written another way – not recorded. Test the card reader to set this PC&apos;s number format.</source>
        <translation>卡號 %1 可能是 %2 其中一張（寫法不同），未記錄。請用「測試讀卡器」設定本機的卡號格式。</translation>
    </message>
    <message>
        <source>Please select a church first</source>
        <translation>請先選擇堂會</translation>
    </message>
    <message>
        <source>Please select a service first</source>
        <translation>請先選擇聚會</translation>
    </message>
    <message>
        <source>Card not recognised</source>
        <translation>認不出這張卡</translation>
    </message>
    <message>
        <source>Read as %1 %2 – recorded as card %3</source>
        <translation>讀作 %1 %2，已記為卡 %3</translation>
    </message>
    <message>
        <source>Failed to record attendance: %1</source>
        <translation>簽到未能記錄：%1</translation>
    </message>
    <message>
        <source>Card not read completely – please tap again</source>
        <translation>卡未讀完整，請再拍一次</translation>
    </message>
    <message>
        <source>The offline people directory was not updated: %1</source>
        <translation>離線會友名冊未能更新：%1</translation>
    </message>
    <message>
        <source>Failed to record manual attendance: %1</source>
        <translation>人手簽到未能記錄：%1</translation>
    </message>
    <message>
        <source>Chinese name is required</source>
        <translation>請輸入中文姓名</translation>
    </message>
    <message>
        <source>Failed to register new person: %1</source>
        <translation>新朋友未能登記：%1</translation>
    </message>
    <message>
        <source>No church selected</source>
        <translation>未選擇堂會</translation>
    </message>
    <message>
        <source>Service name cannot be empty</source>
        <translation>聚會名稱不可空白</translation>
    </message>
    <message>
        <source>Creating services requires an internet connection</source>
        <translation>建立聚會需要網絡連線</translation>
    </message>
    <message>
        <source>Failed to load churches: %1</source>
        <translation>未能載入堂會：%1</translation>
    </message>
    <message>
        <source>Configuration error: Region assignment missing in login data</source>
        <translation>設定錯誤：登入資料缺少所屬地區</translation>
    </message>
    <message>
        <source>Configuration error: Region assignment missing</source>
        <translation>設定錯誤：缺少所屬地區</translation>
    </message>
    <message>
        <source>Configuration error: Church assignment missing</source>
        <translation>設定錯誤：缺少所屬堂會</translation>
    </message>
    <message>
        <source>Assigned church not found in available churches</source>
        <translation>找不到所屬的堂會</translation>
    </message>
    <message>
        <source>Failed to load services: %1</source>
        <translation>未能載入聚會：%1</translation>
    </message>
    <message numerus="yes">
        <source>Card was recently scanned. Please wait %n more seconds.</source>
        <translation>
            <numerusform>這張卡剛簽到過，請再等 %n 秒。</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>AttendanceFormat</name>
    <message>
        <source>MMM d, yyyy &apos;at&apos; h:mm AP</source>
        <comment>date and time format</comment>
        <translation>yyyy年M月d日 AP h:mm</translation>
    </message>
    <message>
        <source>✋ Manual</source>
        <translation>✋ 人手</translation>
    </message>
    <message>
        <source>🎫 NFC Card</source>
        <translation>🎫 NFC 卡</translation>
    </message>
    <message>
        <source>📱 Mobile App</source>
        <translation>📱 手機應用程式</translation>
    </message>
    <message>
        <source>❓ Unknown</source>
        <translation>❓ 不明</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>不明</translation>
    </message>
</context>
<context>
    <name>DoorStationSettings</name>
    <message>
        <source>The PIN must be 4 to 12 digits</source>
        <translation>PIN 碼必須是 4 至 12 位數字</translation>
    </message>
</context>
<context>
    <name>FailedSubmissionsDialog</name>
    <message>
        <source>Card %1</source>
        <translation>卡 %1</translation>
    </message>
    <message>
        <source>Person %1</source>
        <translation>人員 %1</translation>
    </message>
    <message>
        <source>Record %1</source>
        <translation>記錄 %1</translation>
    </message>
</context>
<context>
    <name>MainApp</name>
    <message>
        <source>✓ Attendance records synced successfully</source>
        <translation>✓ 出席記錄已同步</translation>
    </message>
    <message>
        <source>Sync failed, will retry automatically</source>
        <translation>同步失敗，稍後會自動重試</translation>
    </message>
    <message>
        <source>Show failed submissions</source>
        <translation>查看未送出的記錄</translation>
    </message>
</context>
<context>
    <name>OfflineOverlay</name>
    <message>
        <source>Only available when online</source>
        <translation>須連線才可使用</translation>
    </message>
</context>
<context>
    <name>PeopleSearchDelegate</name>
    <message>
        <source>Check In</source>
        <translation>簽到</translation>
    </message>
</context>
<context>
    <name>PlaceholderMainView</name>
    <message>
        <source>Signed in as %1</source>
        <translation>已登入：%1</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>登出</translation>
    </message>
    <message>
        <source>Error logging out: %1</source>
        <translation>登出時發生錯誤：%1</translation>
    </message>
</context>
<context>
    <name>UpdateDialogListener</name>
    <message>
        <source>Update Available</source>
        <translation>有新版本</translation>
    </message>
    <message>
        <source>Update failed</source>
        <translation>更新失敗</translation>
    </message>
</context>
<context>
    <name>UpdatePromptText</name>
    <message>
        <source>%1 %2 is available</source>
        <translation>%1 %2 已推出</translation>
    </message>
    <message>
        <source>Please update to version %1 before %2.</source>
        <translation>請在 %2 前更新至 %1 版。</translation>
    </message>
    <message>
        <source>This version cannot safely install the update. Please download the latest version.</source>
        <translation>此版本無法安全安裝更新，請下載最新版本。</translation>
    </message>
    <message>
        <source>New version is ready to download, click the button below to start downloading. This will download %1 MB of data.</source>
        <translation>新版本可以下載了，按下方按鈕開始下載，共 %1 MB。</translation>
    </message>
</context>
<context>
    <name>pewmark::ArrivalsChart</name>
    <message>
        <source>Arrivals per 10 minutes since %1 (most: %2)</source>
        <translation>%1 起每 10 分鐘到達人數（最多：%2）</translation>
    </message>
    <message>
        <source>No arrivals yet</source>
        <translation>尚未有人到達</translation>
    </message>
    <message>
        <source>now</source>
        <comment>the right end of the arrivals chart</comment>
        <translation>現在</translation>
    </message>
</context>
<context>
    <name>pewmark::AttendanceApp</name>
    <message>
        <source>Configuration error</source>
        <translation>設定錯誤</translation>
    </message>
    <message>
        <source>Pewmark Scanner cannot start until its settings are complete. Ask the person who installed it to correct settings.ini.</source>
        <translation>設定不完整，Pewmark Scanner 無法啟動。請找安裝的人修正 settings.ini。</translation>
    </message>
</context>
<context>
    <name>pewmark::AttendanceHistoryPanel</name>
    <message>
        <source>Attendance Records</source>
        <translation>出席記錄</translation>
    </message>
    <message>
        <source>Refresh attendance records</source>
        <translation>重新載入出席記錄</translation>
    </message>
    <message>
        <source>Search all records by name or phone...</source>
        <translation>按姓名或電話搜尋全部記錄…</translation>
    </message>
    <message>
        <source>Loading more records...</source>
        <translation>正在載入更多記錄…</translation>
    </message>
    <message>
        <source>Clear search</source>
        <translation>清除搜尋</translation>
    </message>
    <message>
        <source>No matching records found</source>
        <translation>找不到相符的記錄</translation>
    </message>
    <message>
        <source>No records yet</source>
        <translation>暫無記錄</translation>
    </message>
    <message>
        <source>Delete Record</source>
        <translation>刪除記錄</translation>
    </message>
    <message>
        <source>Delete attendance for %1?</source>
        <translation>刪除 %1 的出席記錄？</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>刪除</translation>
    </message>
</context>
<context>
    <name>pewmark::AttendanceRecordsModel</name>
    <message>
        <source>%1 – Not recorded: %2</source>
        <translation>%1 – 未記錄：%2</translation>
    </message>
</context>
<context>
    <name>pewmark::AttendanceTab</name>
    <message>
        <source>Scanner</source>
        <translation>簽到</translation>
    </message>
    <message>
        <source>h:mm AP</source>
        <comment>time of day format</comment>
        <translation>AP h:mm</translation>
    </message>
</context>
<context>
    <name>pewmark::AttendanceTile</name>
    <message>
        <source>visiting · %1</source>
        <translation>來訪 · %1</translation>
    </message>
    <message>
        <source>Not recorded</source>
        <translation>未記錄</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>刪除</translation>
    </message>
</context>
<context>
    <name>pewmark::CardReaderTestDialog</name>
    <message>
        <source>Test card reader</source>
        <translation>測試讀卡器</translation>
    </message>
    <message>
        <source>Tap a card now</source>
        <translation>請現在拍卡</translation>
    </message>
    <message>
        <source>Reset to default</source>
        <translation>還原預設</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>Enter</source>
        <translation>Enter 鍵</translation>
    </message>
    <message>
        <source>Tab</source>
        <translation>Tab 鍵</translation>
    </message>
    <message>
        <source>Tap a card now to test again</source>
        <translation>再拍一張卡以再次測試</translation>
    </message>
    <message>
        <source>Card number: %1</source>
        <translation>卡號：%1</translation>
    </message>
    <message>
        <source>Gap per character: - (one key only)</source>
        <translation>每字元間隔：-（只得一個鍵）</translation>
    </message>
    <message>
        <source>Gap per character: %1 ms (longest %2 ms)</source>
        <translation>每字元間隔：%1 毫秒（最長 %2 毫秒）</translation>
    </message>
    <message>
        <source>Ends with: %1</source>
        <translation>結尾：%1</translation>
    </message>
    <message>
        <source>That was not a whole card number (8 to 20 letters or digits). Please tap again.</source>
        <translation>這不是完整的卡號（8 至 20 個字母或數字），請再拍一次。</translation>
    </message>
    <message>
        <source>This reader works with this PC&apos;s setting.</source>
        <translation>這部讀卡器適用本機的設定。</translation>
    </message>
    <message>
        <source>Could not save the setting: %1</source>
        <translation>未能儲存設定：%1</translation>
    </message>
    <message>
        <source>Saved: this PC now takes keys up to %1 ms apart as a card reader.</source>
        <translation>已儲存：本機現在把間隔不超過 %1 毫秒的按鍵視為讀卡器輸入。</translation>
    </message>
    <message>
        <source>Could not reset the setting: %1</source>
        <translation>未能還原設定：%1</translation>
    </message>
    <message>
        <source>Back to the default gap limit.</source>
        <translation>已還原預設的間隔上限。</translation>
    </message>
    <message>
        <source>Card numbers: this reader writes %1, the directory %2.</source>
        <translation>卡號：這部讀卡器輸出 %1，名冊用 %2。</translation>
    </message>
    <message>
        <source>Could not set the card number format: %1</source>
        <translation>未能設定卡號格式：%1</translation>
    </message>
    <message>
        <source>This PC&apos;s gap limit: %1 ms (%2)</source>
        <translation>本機間隔上限：%1 毫秒（%2）</translation>
    </message>
    <message>
        <source>This reader is too slow to be told from typing by hand (keys up to %1 ms apart). Set it to type faster if it can.</source>
        <translation>這部讀卡器太慢，分不出是否人手輸入（按鍵間隔最多 %1 毫秒）。如可以，請把它設得快一點。</translation>
    </message>
    <message>
        <source>This card is not in the people directory, so its number format could not be checked. Tap a member&apos;s card to set it.</source>
        <translation>名冊內沒有這張卡，無法檢查卡號格式。請拍一張會友的卡來設定。</translation>
    </message>
    <message>
        <source>This card reads the same in several number formats. Tap another member&apos;s card to set this PC&apos;s format.</source>
        <translation>這張卡在幾種格式下都讀作相同號碼。請拍另一位會友的卡來設定本機格式。</translation>
    </message>
    <message>
        <source>Saved: this reader writes card numbers as %1; they are looked up as the directory&apos;s %2.</source>
        <translation>已儲存：這部讀卡器以 %1 輸出卡號，會按名冊的 %2 查找。</translation>
    </message>
    <message>
        <source>default</source>
        <comment>gap limit</comment>
        <translation>預設</translation>
    </message>
    <message>
        <source>saved</source>
        <comment>gap limit</comment>
        <translation>已儲存</translation>
    </message>
</context>
<context>
    <name>pewmark::CheckInAgainDialog</name>
    <message>
        <source>Already checked in</source>
        <translation>已簽到</translation>
    </message>
    <message>
        <source>Already checked in at %1</source>
        <translation>%1 已簽到</translation>
    </message>
    <message>
        <source>%1 is already checked in to this service today. Check in again?</source>
        <translation>%1 今日已簽到這個聚會。要再簽到一次嗎？</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Check in again</source>
        <translation>再簽到一次</translation>
    </message>
</context>
<context>
    <name>pewmark::CreateServiceDialog</name>
    <message>
        <source>Create New Service</source>
        <translation>建立新聚會</translation>
    </message>
    <message>
        <source>Church: %1</source>
        <translation>堂會：%1</translation>
    </message>
    <message>
        <source>None</source>
        <translation>無</translation>
    </message>
    <message>
        <source>Service Name</source>
        <translation>聚會名稱</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>建立</translation>
    </message>
    <message>
        <source>Please enter a service name</source>
        <translation>請輸入聚會名稱</translation>
    </message>
    <message>
        <source>Service name must be at least 2 characters</source>
        <translation>聚會名稱至少要 2 個字</translation>
    </message>
    <message>
        <source>e.g., 早堂崇拜, 晚堂崇拜</source>
        <translation>例如：早堂崇拜、晚堂崇拜</translation>
    </message>
</context>
<context>
    <name>pewmark::DirectoryStatusLine</name>
    <message>
        <source>Updating people directory %1 / %2</source>
        <translation>正在更新會友名冊 %1 / %2</translation>
    </message>
    <message>
        <source>Updating people directory…</source>
        <translation>正在更新會友名冊…</translation>
    </message>
    <message>
        <source>People directory not downloaded yet: cards are recognised only online</source>
        <translation>會友名冊未下載：只在連線時認得卡</translation>
    </message>
    <message>
        <source>1 person available offline · updated %1</source>
        <translation>離線可用 1 人 · 更新於 %1</translation>
    </message>
    <message numerus="yes">
        <source>%1 people available offline · updated %2</source>
        <translation>
            <numerusform>離線可用 %1 人 · 更新於 %2</numerusform>
        </translation>
    </message>
    <message>
        <source>Refresh now</source>
        <translation>立即更新</translation>
    </message>
</context>
<context>
    <name>pewmark::DoorPinDialog</name>
    <message>
        <source>Door station mode</source>
        <translation>門口簽到模式</translation>
    </message>
    <message>
        <source>Leave door station mode</source>
        <translation>離開門口簽到模式</translation>
    </message>
    <message>
        <source>Set the door station PIN</source>
        <translation>設定門口簽到模式的 PIN 碼</translation>
    </message>
    <message>
        <source>Enter the PIN to leave door station mode</source>
        <translation>輸入 PIN 碼以離開門口簽到模式</translation>
    </message>
    <message>
        <source>4 to 12 digits. Whoever leaves door station mode needs it.</source>
        <translation>4 至 12 位數字。離開門口簽到模式時需要輸入。</translation>
    </message>
    <message>
        <source>PIN again</source>
        <translation>再輸入一次 PIN 碼</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Start door station mode</source>
        <translation>開始門口簽到模式</translation>
    </message>
    <message>
        <source>Leave</source>
        <translation>離開</translation>
    </message>
    <message>
        <source>The two PINs differ</source>
        <translation>兩次輸入的 PIN 碼不同</translation>
    </message>
    <message>
        <source>PIN</source>
        <translation>PIN 碼</translation>
    </message>
</context>
<context>
    <name>pewmark::DoorStationMode</name>
    <message>
        <source>Wrong PIN</source>
        <translation>PIN 碼錯誤</translation>
    </message>
</context>
<context>
    <name>pewmark::FailedSubmissionsDialog</name>
    <message>
        <source>Failed submissions</source>
        <translation>未送出的記錄</translation>
    </message>
    <message>
        <source>Scanned</source>
        <translation>掃描時間</translation>
    </message>
    <message>
        <source>Who</source>
        <translation>人員</translation>
    </message>
    <message>
        <source>Service</source>
        <translation>聚會</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>錯誤</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重試</translation>
    </message>
    <message>
        <source>Discard…</source>
        <translation>放棄…</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>The failed submissions could not be read: %1</source>
        <translation>未能讀取未送出的記錄：%1</translation>
    </message>
    <message>
        <source>No failed submissions.</source>
        <translation>沒有未送出的記錄。</translation>
    </message>
    <message>
        <source>The submission could not be queued again: %1</source>
        <translation>未能重新排隊送出：%1</translation>
    </message>
    <message>
        <source>Discard submission</source>
        <translation>放棄記錄</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>放棄</translation>
    </message>
    <message>
        <source>it is being sent to the portal now</source>
        <translation>正在送往網站</translation>
    </message>
    <message>
        <source>the portal has recorded it meanwhile</source>
        <translation>網站已經記錄了</translation>
    </message>
    <message>
        <source>The submission could not be discarded: %1</source>
        <translation>未能放棄：%1</translation>
    </message>
    <message numerus="yes">
        <source>%n submission(s) the portal refused. Retry sends one again; Discard deletes it from this computer.</source>
        <translation>
            <numerusform>網站拒收了 %n 筆記錄。「重試」會再送一次；「放棄」會從這部電腦刪除。</numerusform>
        </translation>
    </message>
    <message>
        <source>Discard the attendance of %1 scanned %2? It will not be sent to the portal and cannot be recovered.</source>
        <translation>要放棄 %1 於 %2 的簽到嗎？它不會送到網站，也無法復原。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>pewmark::HeadcountCard</name>
    <message>
        <source>Headcount</source>
        <translation>人數</translation>
    </message>
    <message>
        <source>In today, all doors</source>
        <translation>今日到場（所有入口）</translation>
    </message>
    <message>
        <source>This station</source>
        <translation>本機</translation>
    </message>
    <message>
        <source>Waiting to upload</source>
        <translation>等待上載</translation>
    </message>
</context>
<context>
    <name>pewmark::LanguageMenu</name>
    <message>
        <source>Language</source>
        <translation>語言</translation>
    </message>
</context>
<context>
    <name>pewmark::LoginScreen</name>
    <message>
        <source>Church Attendance System</source>
        <translation>堂會出席系統</translation>
    </message>
    <message>
        <source>Sign in to record cards</source>
        <translation>請先登入，才能記錄拍卡</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>用戶名稱</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密碼</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>登入</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>語言</translation>
    </message>
    <message>
        <source>Please enter your username</source>
        <translation>請輸入用戶名稱</translation>
    </message>
    <message>
        <source>Please enter your password</source>
        <translation>請輸入密碼</translation>
    </message>
    <message>
        <source>Your session ended at the portal — sign in again.</source>
        <translation>網站已結束你的登入，請重新登入。</translation>
    </message>
    <message>
        <source>Login error: %1</source>
        <translation>登入錯誤：%1</translation>
    </message>
</context>
<context>
    <name>pewmark::MainApp</name>
    <message>
        <source>Church</source>
        <translation>堂會</translation>
    </message>
    <message>
        <source>Scanner</source>
        <translation>簽到</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>補登</translation>
    </message>
    <message>
        <source>Scanner paused — click here to scan</source>
        <translation>簽到已暫停 — 按此繼續</translation>
    </message>
    <message>
        <source>Sync now</source>
        <translation>立即同步</translation>
    </message>
    <message>
        <source>Test card reader</source>
        <translation>測試讀卡器</translation>
    </message>
    <message>
        <source>Door station mode</source>
        <translation>門口簽到模式</translation>
    </message>
    <message>
        <source>Leave door mode</source>
        <translation>離開門口模式</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>登出</translation>
    </message>
    <message>
        <source>Please select a church and service first</source>
        <translation>請先選擇堂會和聚會</translation>
    </message>
    <message>
        <source>Go to the Church Selection tab to get started</source>
        <translation>請到「堂會」分頁開始</translation>
    </message>
    <message>
        <source>Offline · %1 waiting</source>
        <translation>離線 · %1 筆待送</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>離線</translation>
    </message>
    <message>
        <source>Syncing %1/%2</source>
        <translation>同步中 %1/%2</translation>
    </message>
    <message>
        <source>Syncing %1/%2 records</source>
        <translation>正在同步 %1/%2 筆記錄</translation>
    </message>
    <message>
        <source>%1 pending</source>
        <translation>%1 筆待送</translation>
    </message>
    <message>
        <source>Sign out</source>
        <translation>登出</translation>
    </message>
    <message>
        <source>Sign out?</source>
        <translation>要登出嗎？</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>1 record not yet sent; it will be sent after the next sign-in on this PC.</source>
        <translation>有 1 筆記錄未送出，會在下次於本機登入後送出。</translation>
    </message>
    <message numerus="yes">
        <source>%n records not yet sent; they will be sent after the next sign-in on this PC.</source>
        <translation>
            <numerusform>有 %n 筆記錄未送出，會在下次於本機登入後送出。</numerusform>
        </translation>
    </message>
    <message>
        <source>Error logging out: %1</source>
        <translation>登出時發生錯誤：%1</translation>
    </message>
    <message>
        <source>Door station mode: select a service first</source>
        <translation>門口簽到模式：請先選擇聚會</translation>
    </message>
</context>
<context>
    <name>pewmark::PeopleSearchCard</name>
    <message>
        <source>Search &amp; Check In</source>
        <translation>搜尋並簽到</translation>
    </message>
    <message>
        <source>Search by name...</source>
        <translation>按姓名搜尋…</translation>
    </message>
    <message>
        <source>In at %1</source>
        <translation>%1 已到</translation>
    </message>
    <message>
        <source>No members found</source>
        <translation>找不到會友</translation>
    </message>
</context>
<context>
    <name>pewmark::PeopleSearchModel</name>
    <message>
        <source>Card %1</source>
        <translation>卡 %1</translation>
    </message>
</context>
<context>
    <name>pewmark::RecordTab</name>
    <message>
        <source>Record Mode</source>
        <translation>補登模式</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>今日</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>昨日</translation>
    </message>
    <message>
        <source>%1/%2/%3</source>
        <comment>month/day/year</comment>
        <translation>%3/%1/%2</translation>
    </message>
    <message>
        <source>Last Sun</source>
        <translation>上主日</translation>
    </message>
    <message>
        <source>Select date</source>
        <translation>選擇日期</translation>
    </message>
    <message>
        <source>Select time</source>
        <translation>選擇時間</translation>
    </message>
    <message>
        <source>Tap a card to record it for %1 %2</source>
        <translation>拍卡即記為 %1 %2</translation>
    </message>
    <message>
        <source>today</source>
        <comment>inside a sentence</comment>
        <translation>今日</translation>
    </message>
    <message>
        <source>Record mode: the chosen date and time, not now</source>
        <translation>補登模式：記為所選的日期和時間，不是現在</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>確定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Times in %1</source>
        <comment>the portal&apos;s time zone</comment>
        <translation>時間為 %1</translation>
    </message>
    <message>
        <source>The portal&apos;s time zone: the list below shows the same clock</source>
        <translation>網站的時區：下面的列表用同一個時鐘</translation>
    </message>
</context>
<context>
    <name>pewmark::RegionChurchSelectionTab</name>
    <message>
        <source>Search services</source>
        <translation>搜尋聚會</translation>
    </message>
    <message>
        <source>Your region and church are pre-assigned. Please select a service.</source>
        <translation>已指定你的地區和堂會，請選擇聚會。</translation>
    </message>
    <message>
        <source>Your region is pre-assigned. Please select a church and service.</source>
        <translation>已指定你的地區，請選擇堂會和聚會。</translation>
    </message>
    <message>
        <source>Select Location</source>
        <translation>選擇地點</translation>
    </message>
    <message>
        <source>Please select a region to begin</source>
        <translation>請先選擇地區</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>更改</translation>
    </message>
    <message>
        <source>Assigned</source>
        <translation>已指定</translation>
    </message>
    <message>
        <source>Region: %1</source>
        <translation>地區：%1</translation>
    </message>
    <message>
        <source>Church: %1</source>
        <translation>堂會：%1</translation>
    </message>
    <message>
        <source>Service: %1</source>
        <translation>聚會：%1</translation>
    </message>
    <message>
        <source>Region:</source>
        <translation>地區：</translation>
    </message>
    <message>
        <source>Church:</source>
        <translation>堂會：</translation>
    </message>
    <message>
        <source>Service:</source>
        <translation>聚會：</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>Refresh regions</source>
        <translation>重新載入地區</translation>
    </message>
    <message>
        <source>Step 1: Select Region</source>
        <translation>第 1 步：選擇地區</translation>
    </message>
    <message>
        <source>No regions available</source>
        <translation>沒有可選的地區</translation>
    </message>
    <message>
        <source>Step 2: Select Church in %1</source>
        <translation>第 2 步：選擇 %1 的堂會</translation>
    </message>
    <message>
        <source>No churches available in this region</source>
        <translation>這個地區沒有可選的堂會</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重試</translation>
    </message>
    <message>
        <source>Search services at %1...</source>
        <translation>搜尋 %1 的聚會…</translation>
    </message>
    <message>
        <source>Clear search</source>
        <translation>清除搜尋</translation>
    </message>
    <message>
        <source>Refresh services</source>
        <translation>重新載入聚會</translation>
    </message>
    <message>
        <source>Create Service</source>
        <translation>建立聚會</translation>
    </message>
    <message>
        <source>No services found matching &quot;%1&quot;</source>
        <translation>找不到符合「%1」的聚會</translation>
    </message>
    <message>
        <source>Clear Search</source>
        <translation>清除搜尋</translation>
    </message>
    <message>
        <source>No services available</source>
        <translation>沒有可選的聚會</translation>
    </message>
    <message>
        <source>Step 3: Select Service</source>
        <translation>第 3 步：選擇聚會</translation>
    </message>
    <message>
        <source>Found %1 services matching &quot;%2&quot;</source>
        <translation>找到 %1 個符合「%2」的聚會</translation>
    </message>
    <message>
        <source>Setup Complete!</source>
        <translation>設定完成！</translation>
    </message>
    <message>
        <source>You can now scan attendance cards.</source>
        <translation>現在可以拍卡簽到。</translation>
    </message>
    <message>
        <source>Start Scanning</source>
        <translation>開始簽到</translation>
    </message>
</context>
<context>
    <name>pewmark::RegisterPersonCard</name>
    <message>
        <source>Register New Person</source>
        <translation>登記新朋友</translation>
    </message>
    <message>
        <source>Chinese Name *</source>
        <translation>中文姓名 *</translation>
    </message>
    <message>
        <source>Phone (Optional)</source>
        <translation>電話（可不填）</translation>
    </message>
    <message>
        <source>Register &amp;&amp; Record Attendance</source>
        <translation>登記並簽到</translation>
    </message>
</context>
<context>
    <name>pewmark::ScanResultDisplay</name>
    <message>
        <source>Place card on reader</source>
        <translation>請把卡放在讀卡器上</translation>
    </message>
    <message>
        <source>NFC Scanning Active</source>
        <translation>NFC 感應中</translation>
    </message>
    <message>
        <source>Visitor registered</source>
        <translation>已登記新朋友</translation>
    </message>
    <message>
        <source>Checked in by hand</source>
        <translation>已人手簽到</translation>
    </message>
    <message>
        <source>Checked in</source>
        <translation>已簽到</translation>
    </message>
    <message>
        <source>saved — will upload</source>
        <translation>已儲存，稍後上載</translation>
    </message>
    <message>
        <source>for %1/%2/%3 %4</source>
        <translation>記為 %3/%1/%2 %4</translation>
    </message>
    <message>
        <source>Card: %1</source>
        <translation>卡：%1</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>不明</translation>
    </message>
</context>
<context>
    <name>pewmark::SessionHeader</name>
    <message>
        <source>Please select a church and service first</source>
        <translation>請先選擇堂會和聚會</translation>
    </message>
</context>
<context>
    <name>pewmark::SoundMenu</name>
    <message>
        <source>Scan sounds</source>
        <translation>掃描音效</translation>
    </message>
    <message>
        <source>Mute scan sounds</source>
        <translation>靜音</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>音量</translation>
    </message>
    <message>
        <source>Flash the window on each result</source>
        <translation>每次結果都閃動視窗</translation>
    </message>
    <message>
        <source>Scan sounds off</source>
        <translation>掃描音效：關</translation>
    </message>
    <message>
        <source>Scan sounds on</source>
        <translation>掃描音效：開</translation>
    </message>
</context>
<context>
    <name>pewmark::SupportMenu</name>
    <message>
        <source>Help and support</source>
        <translation>說明與支援</translation>
    </message>
    <message>
        <source>Copy diagnostics</source>
        <translation>複製診斷資料</translation>
    </message>
    <message>
        <source>Failed submissions…</source>
        <translation>未送出的記錄…</translation>
    </message>
    <message>
        <source>Diagnostics could not be collected: %1</source>
        <translation>未能收集診斷資料：%1</translation>
    </message>
    <message>
        <source>Diagnostics copied to the clipboard</source>
        <translation>診斷資料已複製到剪貼板</translation>
    </message>
</context>
<context>
    <name>pewmark::UpdateDialogListener</name>
    <message>
        <source>Please try again later.</source>
        <translation>請稍後再試。</translation>
    </message>
    <message>
        <source>Check again</source>
        <translation>再檢查一次</translation>
    </message>
    <message>
        <source>View report</source>
        <translation>查看報告</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>稍後</translation>
    </message>
    <message>
        <source>Download latest</source>
        <translation>下載最新版本</translation>
    </message>
    <message>
        <source>This version is no longer supported. Please update to continue.</source>
        <translation>此版本已停止支援，請更新後繼續使用。</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>下載</translation>
    </message>
    <message>
        <source>Restart to update</source>
        <translation>重新啟動以更新</translation>
    </message>
    <message>
        <source>Skip this version</source>
        <translation>略過此版本</translation>
    </message>
    <message>
        <source>Are you sure?</source>
        <translation>確定嗎？</translation>
    </message>
    <message>
        <source>This update is required. Save your work before restarting to finish the installation.</source>
        <translation>這是必要的更新。請先儲存工作，再重新啟動以完成安裝。</translation>
    </message>
    <message>
        <source>Save first</source>
        <translation>先儲存</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>重新啟動</translation>
    </message>
    <message>
        <source>Technical details</source>
        <translation>技術細節</translation>
    </message>
    <message>
        <source>Copy report</source>
        <translation>複製報告</translation>
    </message>
    <message>
        <source>Try again</source>
        <translation>再試一次</translation>
    </message>
    <message>
        <source>A restart is required to complete the update installation.
Any unsaved changes will be lost. Would you like to restart now?</source>
        <translation>需要重新啟動才能完成更新。
未儲存的更改會遺失。要現在重新啟動嗎？</translation>
    </message>
    <message>
        <source>The update could not be completed. You can try again, copy a redacted local report, or send it through an app-owned reporting flow.</source>
        <translation>更新未能完成。你可以再試一次，或複製一份已遮蔽個人資料的報告。</translation>
    </message>
</context>
</TS>
